#pragma once

// lorvane::Value, the one immutable tree type that crosses threads and
// subsystems: null, bool, int64, double, text, list, tuple, map, set and a
// shared opaque object. Containers are held by shared pointers to const data,
// so a copy of a Value is cheap and a tree, once built, can never change:
// there are no mutators. Code that needs to edit takes a private copy with
// `thaw` (a MutableValue) and builds a new tree with `freeze`.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lorvane {

class Value;

// Text of the error that mutating a snapshot value raises where a dynamic path
// (an editor over frozen input) can still attempt it.
inline constexpr std::string_view SNAPSHOT_READ_ONLY = "Snapshot values are read-only";

// Base of the shared objects a tree may hold (immutable records, store
// snapshots, readers). Such objects are immutable by their own construction;
// a tree shares them and never walks into them.
class Object {
public:
    virtual ~Object() = default;
    [[nodiscard]] virtual std::string_view type_name() const noexcept { return "object"; }
    // An immutable record answers its fields in declaration order; any other
    // object answers nothing.
    [[nodiscard]] virtual std::optional<std::vector<Value>> record_fields() const;
    // An immutable record answers the field of that name; a name it lacks,
    // or any other object, answers nothing.
    [[nodiscard]] virtual std::optional<Value> record_field(std::string_view name) const;
    // Equality and hashing default to identity.
    [[nodiscard]] virtual bool equals(const Object& other) const noexcept { return this == &other; }
    [[nodiscard]] virtual std::size_t hash() const noexcept;
};

namespace detail {
// Holds a shared object of any type as an Object, compared by identity.
template <class T>
class Boxed final : public Object {
public:
    explicit Boxed(std::shared_ptr<const T> held) : held_(std::move(held)) {}
    [[nodiscard]] const std::shared_ptr<const T>& held() const noexcept { return held_; }
    [[nodiscard]] std::string_view type_name() const noexcept override { return "boxed"; }
    [[nodiscard]] bool equals(const Object& other) const noexcept override {
        const auto* o = dynamic_cast<const Boxed*>(&other);
        return o != nullptr && o->held_ == held_;
    }
    [[nodiscard]] std::size_t hash() const noexcept override {
        return std::hash<const void*>{}(held_.get());
    }

private:
    std::shared_ptr<const T> held_;
};
}  // namespace detail

class Value {
public:
    enum class Kind : std::uint8_t { null, boolean, integer, real, string, list, tuple, map, set, object };
    using Items = std::vector<Value>;
    using Entry = std::pair<std::string, Value>;
    class Map;

    Value() noexcept {}
    Value(std::nullptr_t) noexcept {}
    Value(bool b) noexcept : kind_(Kind::boolean), b_(b) {}
    template <std::integral T>
        requires(!std::same_as<T, bool> && !std::same_as<T, char>)
    Value(T i) : kind_(Kind::integer), i_(checked_int(i)) {}
    Value(double d) noexcept : kind_(Kind::real), d_(d) {}
    Value(float d) noexcept : kind_(Kind::real), d_(d) {}
    Value(const char* text);
    Value(std::string text);
    Value(std::string_view text);
    // A shared object; a null pointer gives the null value.
    Value(std::shared_ptr<const Object> object);

    static Value list(Items items);
    static Value list(std::initializer_list<Value> items) { return list(Items(items)); }
    static Value tuple(Items items);
    static Value tuple(std::initializer_list<Value> items) { return tuple(Items(items)); }
    // Equal items are kept once, the first in order; items must be hashable.
    static Value set(Items items);
    // Keys keep their first position; a repeated key takes the later value.
    static Value map(std::vector<Entry> entries);
    static Value map(std::initializer_list<Entry> entries) { return map(std::vector<Entry>(entries)); }
    // The same map as map(entries). When the keys are those of the map
    // `shape`, in the same order (rows of one kind built in a loop), the new
    // map shares the lookup index of `shape` instead of building its own.
    static Value map_like(const Value& shape, std::vector<Entry> entries);
    // A text: the text of `head` followed by `tail`. The head's text is
    // shared, not copied, so rows whose texts repeat one long beginning hold
    // it once. It equals, hashes and is written as the plain text of the same
    // characters; the whole text is made on the first as_string() (once, and
    // safely from any thread). A head that is no text is read as "".
    static Value joined(const Value& head, std::string_view tail);
    // Any shared immutable object; Object subclasses are held as they are.
    template <class T>
    static Value of(std::shared_ptr<const T> held) {
        if (!held) return {};
        if constexpr (std::derived_from<T, Object>) {
            return Value(std::static_pointer_cast<const Object>(std::move(held)));
        } else {
            return Value(std::static_pointer_cast<const Object>(
                std::make_shared<const detail::Boxed<T>>(std::move(held))));
        }
    }

    [[nodiscard]] Kind kind() const noexcept { return kind_; }
    [[nodiscard]] bool is_null() const noexcept { return kind_ == Kind::null; }
    [[nodiscard]] bool is_bool() const noexcept { return kind_ == Kind::boolean; }
    [[nodiscard]] bool is_int() const noexcept { return kind_ == Kind::integer; }
    [[nodiscard]] bool is_double() const noexcept { return kind_ == Kind::real; }
    // An int or a double; a bool is not a number.
    [[nodiscard]] bool is_number() const noexcept { return kind_ == Kind::integer || kind_ == Kind::real; }
    [[nodiscard]] bool is_string() const noexcept { return kind_ == Kind::string; }
    [[nodiscard]] bool is_list() const noexcept { return kind_ == Kind::list; }
    [[nodiscard]] bool is_tuple() const noexcept { return kind_ == Kind::tuple; }
    // A list or a tuple.
    [[nodiscard]] bool is_sequence() const noexcept { return kind_ == Kind::list || kind_ == Kind::tuple; }
    [[nodiscard]] bool is_map() const noexcept { return kind_ == Kind::map; }
    [[nodiscard]] bool is_set() const noexcept { return kind_ == Kind::set; }
    [[nodiscard]] bool is_object() const noexcept { return kind_ == Kind::object; }
    [[nodiscard]] bool is_container() const noexcept {
        return kind_ == Kind::list || kind_ == Kind::tuple || kind_ == Kind::map || kind_ == Kind::set;
    }

    // Typed reads; a value of another kind is a TypeError.
    [[nodiscard]] bool as_bool() const;
    [[nodiscard]] std::int64_t as_int() const;
    // An int or a double as double.
    [[nodiscard]] double as_double() const;
    [[nodiscard]] const std::string& as_string() const;
    // The characters of a text in two parts, without making a joined text
    // whole: (head, tail) of a joined text, (text, "") of any other text
    // (TypeError for another kind).
    [[nodiscard]] std::pair<std::string_view, std::string_view> text_parts() const;
    // The items of a list, tuple or set.
    [[nodiscard]] const Items& items() const;
    [[nodiscard]] const Map& as_map() const;
    [[nodiscard]] std::shared_ptr<const Object> as_object() const;
    // The held object as T, or null when the value holds something else.
    template <class T>
    [[nodiscard]] std::shared_ptr<const T> object_as() const {
        if (kind_ != Kind::object) return nullptr;
        auto object = as_object();
        if constexpr (std::derived_from<T, Object>) {
            return std::dynamic_pointer_cast<const T>(object);
        } else {
            const auto* boxed = dynamic_cast<const detail::Boxed<T>*>(object.get());
            return boxed != nullptr ? boxed->held() : nullptr;
        }
    }

    // Lookups that never throw: a member of a map, else nullptr.
    [[nodiscard]] const Value* find(std::string_view key) const noexcept;
    [[nodiscard]] bool contains(std::string_view key) const noexcept { return find(key) != nullptr; }
    // A member of a map, else the null value (also when this is no map).
    [[nodiscard]] const Value& operator[](std::string_view key) const noexcept;
    [[nodiscard]] const Value& operator[](const char* key) const noexcept { return (*this)[std::string_view(key)]; }
    // An item of a list or tuple; out of range or another kind is a MissingKeyError.
    [[nodiscard]] const Value& at(std::size_t index) const;
    // The number of items of a container, 0 for anything else.
    [[nodiscard]] std::size_t size() const noexcept;

    // True when both hold the very same container or object (scalars: equal
    // kind and value). Parts that speak of "the same object" use this.
    [[nodiscard]] bool same(const Value& other) const noexcept;
    // The address of the held container or object, nullptr for scalars.
    [[nodiscard]] const void* identity() const noexcept { return ptr_.get(); }

    // Equality by content: maps ignore key order, int and double compare
    // numerically, a bool never equals a number, a list never equals a tuple.
    friend bool operator==(const Value& a, const Value& b) noexcept;

    // Consistent with equality (1 and 1.0 hash alike). Maps, lists and sets
    // are not hashable: TypeError.
    [[nodiscard]] std::size_t hash() const;
    [[nodiscard]] bool hashable() const noexcept;

    // A short kind name for error texts: "null", "bool", "int", "float",
    // "str", "list", "tuple", "map", "set" or the object's type name.
    [[nodiscard]] std::string_view kind_name() const noexcept;

private:
    template <std::integral T>
    static std::int64_t checked_int(T i) {
        if constexpr (std::is_unsigned_v<T> && sizeof(T) >= sizeof(std::int64_t)) {
            if (i > static_cast<T>(INT64_MAX)) integer_out_of_range();
        }
        return static_cast<std::int64_t>(i);
    }
    [[noreturn]] static void integer_out_of_range();

    Kind kind_ = Kind::null;
    // A text held as a joined head and tail (ptr_ is then no std::string).
    bool joined_ = false;
    union {
        bool b_;
        std::int64_t i_;
        double d_ = 0.0;
    };
    // text: std::string (a joined text: its own holder); list, tuple, set:
    // Items; map: Map; object: Object.
    std::shared_ptr<const void> ptr_;
};

// The immutable insertion-ordered map behind a map Value.
class Value::Map {
public:
    using Entry = Value::Entry;
    using const_iterator = std::vector<Entry>::const_iterator;

    explicit Map(std::vector<Entry> entries);
    // The entries under the index of `shape` when their keys are those of
    // `shape` in order; else as Map(entries).
    Map(const Map& shape, std::vector<Entry> entries);
    Map(const Map&) = delete;
    Map& operator=(const Map&) = delete;
    ~Map();

    [[nodiscard]] std::size_t size() const noexcept { return entries_.size(); }
    [[nodiscard]] bool empty() const noexcept { return entries_.empty(); }
    [[nodiscard]] const_iterator begin() const noexcept { return entries_.begin(); }
    [[nodiscard]] const_iterator end() const noexcept { return entries_.end(); }
    [[nodiscard]] const std::vector<Entry>& entries() const noexcept { return entries_; }
    [[nodiscard]] const Value* find(std::string_view key) const noexcept;
    [[nodiscard]] bool contains(std::string_view key) const noexcept { return find(key) != nullptr; }
    // MissingKeyError naming the key when absent.
    [[nodiscard]] const Value& at(std::string_view key) const;

private:
    struct Index;
    void build(std::vector<Entry> entries);
    std::vector<Entry> entries_;
    // Shared by maps of the same keys in the same order (counted).
    const Index* index_ = nullptr;
};

// A private, editable copy of a tree. Maps, lists and tuples are editable;
// every other value (scalars, sets, objects, and frozen subtrees placed into
// it) is a leaf that freezing shares as it is.
class MutableValue {
public:
    enum class Kind : std::uint8_t { leaf, list, tuple, map };
    using List = std::vector<MutableValue>;
    using Entry = std::pair<std::string, MutableValue>;
    using Entries = std::vector<Entry>;

    MutableValue() = default;
    MutableValue(Value leaf) : leaf_(std::move(leaf)) {}
    MutableValue(std::nullptr_t) {}
    MutableValue(bool b) : leaf_(b) {}
    template <std::integral T>
        requires(!std::same_as<T, bool> && !std::same_as<T, char>)
    MutableValue(T i) : leaf_(i) {}
    MutableValue(double d) : leaf_(d) {}
    MutableValue(const char* text) : leaf_(text) {}
    MutableValue(std::string text) : leaf_(std::move(text)) {}
    MutableValue(std::string_view text) : leaf_(text) {}

    static MutableValue list(List items = {});
    static MutableValue tuple(List items = {});
    static MutableValue map(Entries entries = {});

    [[nodiscard]] Kind kind() const noexcept { return kind_; }
    [[nodiscard]] bool is_map() const noexcept { return kind_ == Kind::map; }
    [[nodiscard]] bool is_list() const noexcept { return kind_ == Kind::list; }
    [[nodiscard]] bool is_tuple() const noexcept { return kind_ == Kind::tuple; }
    [[nodiscard]] bool is_leaf() const noexcept { return kind_ == Kind::leaf; }
    // The leaf value (TypeError for an editable container).
    [[nodiscard]] const Value& leaf() const;

    // Map editing (TypeError when this is no map). operator[] inserts a null
    // member at the end when the key is absent.
    MutableValue& operator[](std::string_view key);
    [[nodiscard]] MutableValue* find(std::string_view key);
    [[nodiscard]] const MutableValue* find(std::string_view key) const;
    bool erase(std::string_view key);
    [[nodiscard]] Entries& entries();
    [[nodiscard]] const Entries& entries() const;

    // List and tuple editing (TypeError when this is neither).
    [[nodiscard]] List& items();
    [[nodiscard]] const List& items() const;
    void push_back(MutableValue item);
    [[nodiscard]] MutableValue& at(std::size_t index);

private:
    Kind kind_ = Kind::leaf;
    Value leaf_;
    List items_;
    Entries entries_;
};

// The frozen form of an editable tree. Frozen subtrees placed into it are
// shared, not copied.
[[nodiscard]] Value freeze(const MutableValue& value);
[[nodiscard]] Value freeze(MutableValue&& value);
// A Value is frozen already: freezing it again shares it.
[[nodiscard]] inline Value freeze(const Value& value) { return value; }
// A private editable copy: every map, list and tuple becomes editable; sets
// and objects stay shared leaves.
[[nodiscard]] MutableValue thaw(const Value& value);

struct ValueHash {
    std::size_t operator()(const Value& v) const { return v.hash(); }
};

}  // namespace lorvane

template <>
struct std::hash<lorvane::Value> {
    std::size_t operator()(const lorvane::Value& v) const { return v.hash(); }
};
