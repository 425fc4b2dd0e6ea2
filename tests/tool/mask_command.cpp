// mask encode --bits N BIT...: the local text of the feature bits.
// mask decode --bits N MASK: {"features":[...],"copies":[[position,copies],...]}.
#include <iostream>

#include "base/error.h"
#include "base/json.h"
#include "base/text.h"
#include "cards/masks/copy_mask.h"
#include "tool/tool.h"

namespace {

// Throws ValueError when the text does not read as an integer. Zero passes, since the test is for
// a missing result and not for its value.
std::int64_t integer_argument(const std::string& text) {
    const auto number = lorvane::read_int(lorvane::Value(text));
    if (!number) throw lorvane::ValueError("Not an integer: " + text);
    return *number;
}

int mask_command(const lorvane::tool::Args& args) {
    // The size test comes first and keeps the indexing of args[0] to args[2] in range.
    if (args.size() < 3 || (args[0] != "encode" && args[0] != "decode") || args[1] != "--bits") {
        std::cerr << "usage: mask encode --bits N BIT... | mask decode --bits N MASK\n";
        return 2;
    }
    const lorvane::cards::CopyMaskCodec codec{lorvane::Value(args[2])};
    if (args[0] == "encode") {
        std::vector<std::int64_t> bits;
        // Bits go to the codec in the order given, repeats included. With no BIT arguments it
        // receives an empty list.
        for (std::size_t i = 3; i < args.size(); ++i) bits.push_back(integer_argument(args[i]));
        std::cout << codec.encode(bits) << '\n';
        return 0;
    }
    // Decode takes exactly one mask, so args[3] exists for both codec calls below.
    if (args.size() != 4) {
        std::cerr << "usage: mask decode --bits N MASK\n";
        return 2;
    }
    lorvane::Value::Items features;
    for (const std::int64_t bit : codec.features(args[3])) features.emplace_back(bit);
    lorvane::Value::Items copies;
    // Each pair becomes a two-element list: position 5 with count 2 is written as [5,2].
    for (const auto& [position, count] : codec.copy_counts(args[3])) {
        copies.push_back(lorvane::Value::list({lorvane::Value(position), lorvane::Value(count)}));
    }
    const auto answer = lorvane::Value::map(
        {{"features", lorvane::Value::list(std::move(features))}, {"copies", lorvane::Value::list(std::move(copies))}});
    std::cout << lorvane::write_json(answer, lorvane::JsonFormat::compact()) << '\n';
    return 0;
}

}  // namespace

LORVANE_TOOL_COMMAND("mask", mask_command);
