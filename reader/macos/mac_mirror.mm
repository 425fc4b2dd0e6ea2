// The macOS mirror: the workspace, the task port and the game memory
// framework. Compiled with ARC. Objective-C exceptions are caught at each call
// and thrown on as C++ exceptions; nil and NSNull answer as absent values.

#import <AppKit/AppKit.h>
#import <Foundation/Foundation.h>

#include <mach/mach.h>
#include <mach/mach_traps.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include "reader/backend.h"
#include "reader/macos/hearth_mirror.h"

namespace lorvane::reader {

namespace {

class FrameworkError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

template <class Call>
auto guarded(Call&& call) -> decltype(call()) {
    @try {
        return call();
    } @catch (id) {
        throw FrameworkError("Objective-C exception");
    }
}

void append_utf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// The string's UTF-16 units as UTF-8. A lone surrogate is kept as its
// three-byte form, which is not UTF-8, so the envelope refuses to encode it
// instead of the text being changed silently.
std::string text_of(NSString* string) {
    std::string out;
    const NSUInteger length = string.length;
    out.reserve(length);
    for (NSUInteger i = 0; i < length; ++i) {
        std::uint32_t c = [string characterAtIndex:i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length) {
            const std::uint32_t low = [string characterAtIndex:i + 1];
            if (low >= 0xDC00 && low <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        append_utf8(out, c);
    }
    return out;
}

bool absent(id value) { return value == nil || value == [NSNull null]; }

id member(id object, NSString* key) {
    if (absent(object)) return nil;
    id value = [object valueForKey:key];
    return absent(value) ? nil : value;
}

std::optional<std::int64_t> integer_member(id object, NSString* key) {
    id value = member(object, key);
    if (![value isKindOfClass:[NSNumber class]]) return std::nullopt;
    return static_cast<std::int64_t>([(NSNumber*)value longLongValue]);
}

std::optional<std::string> text_member(id object, NSString* key) {
    id value = member(object, key);
    if (![value isKindOfClass:[NSString class]]) return std::nullopt;
    return text_of((NSString*)value);
}

class MacMirror final : public Mirror {
public:
    std::vector<RunningApplication> running_applications() override {
        return guarded([] {
            std::vector<RunningApplication> applications;
            for (NSRunningApplication* application in NSWorkspace.sharedWorkspace.runningApplications) {
                RunningApplication entry;
                NSString* bundle = application.bundleIdentifier;
                if (bundle != nil) entry.bundle_id = text_of(bundle);
                entry.pid = application.processIdentifier;
                entry.cpu_type = static_cast<std::int64_t>(application.executableArchitecture);
                applications.push_back(std::move(entry));
            }
            return applications;
        });
    }

    int acquire_taskport_right() override {
        return guarded([] { return acquireTaskportRight(); });
    }

    bool task_port_granted(int pid) override {
        mach_port_t port = MACH_PORT_NULL;
        const kern_return_t result = task_for_pid(mach_task_self(), pid, &port);
        if (result != KERN_SUCCESS || port == MACH_PORT_NULL) return false;
        // The port only proves that access is allowed; the framework binds by pid.
        mach_port_deallocate(mach_task_self(), port);
        return true;
    }

    void init_mirror(int pid) override {
        mirror_ = guarded([pid] { return [[HearthMirror alloc] initWithPID:pid withBlocking:YES]; });
    }

    std::optional<std::string> log_session_dir() override {
        return guarded([this]() -> std::optional<std::string> {
            id folder = [mirror_ getLogSessionDir];
            if (![folder isKindOfClass:[NSString class]]) return std::nullopt;
            return text_of((NSString*)folder);
        });
    }

    std::optional<AccountId> account_id() override {
        return guarded([this]() -> std::optional<AccountId> {
            id account = [mirror_ getAccountId];
            if (absent(account)) return std::nullopt;
            AccountId id_value;
            id hi = member(account, @"hi");
            if ([hi isKindOfClass:[NSNumber class]]) id_value.hi = [(NSNumber*)hi unsignedLongLongValue];
            return id_value;
        });
    }

    std::optional<MatchInfo> match_info() override {
        return guarded([this]() -> std::optional<MatchInfo> {
            id info = [mirror_ getMatchInfo];
            if (absent(info)) return std::nullopt;
            MatchInfo match;
            id medal = member(member(info, @"localPlayer"), @"standardMedalInfo");
            if (medal != nil) {
                match.standard_medal = Medal{integer_member(medal, @"StarLevel"), integer_member(medal, @"LegendRank")};
            }
            match.game_type = integer_member(info, @"gameType");
            match.format_type = integer_member(info, @"formatType");
            return match;
        });
    }

    std::optional<Collection> collection() override {
        return guarded([this]() -> std::optional<Collection> {
            id given = [mirror_ getCollection];
            if (absent(given)) return std::nullopt;
            Collection collection;
            id cards = member(given, @"cards");
            if ([cards conformsToProtocol:@protocol(NSFastEnumeration)]) {
                for (id item in (id<NSFastEnumeration>)cards) {
                    if (absent(item)) continue;
                    CardObject card;
                    card.card_id = text_member(item, @"cardId");
                    card.count = integer_member(item, @"count");
                    card.premium = integer_member(item, @"premium");
                    card.trial = integer_member(item, @"trial");
                    collection.cards.push_back(std::move(card));
                }
            }
            collection.dust = integer_member(given, @"dust");
            collection.gold = integer_member(given, @"gold");
            return collection;
        });
    }

    void sleep(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }

private:
    HearthMirror* mirror_ = nil;
};

}  // namespace

std::unique_ptr<Mirror> make_platform_mirror() { return std::make_unique<MacMirror>(); }

}  // namespace lorvane::reader
