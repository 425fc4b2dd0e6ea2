#pragma once

// The UI command adapter: turns the values that Qt signals and widgets carry
// into command values (lorvane::Value trees), which are immutable and hold
// nothing of Qt. Scalars, text, string lists, variant lists and variant maps
// convert; a Value passes unchanged; a null pointer or an invalid variant is
// the null value. Widgets and other Qt objects or Qt value types must be read
// by the code that knows them (for example fealt_item_arguments), so they are
// refused, as is every other type.

#include <QMetaType>
#include <QVariant>

#include <concepts>
#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/value.h"
#include "ui/core/value_metatype.h"


namespace lorvane::ui {

// TypeError for any Qt object (pointer) and any other Qt type.
inline constexpr std::string_view QT_VALUES_NEED_ADAPTER = "Qt values must be read by the UI command adapter";
// TypeError, followed by the QMetaType name of the refused type.
inline constexpr std::string_view UNSUPPORTED_COMMAND_VALUE = "Unsupported command value: ";

// The command value of the variant's content (see above). An integer beyond
// the int64 range is refused as unsupported.
[[nodiscard]] Value to_command_value(const QVariant& value);
// The command value of the object of meta type `type` at `data`.
[[nodiscard]] Value to_command_value(QMetaType type, const void* data);

// The command value of a typed argument, such as a signal's.
template <class T>
    requires(!std::same_as<std::remove_cvref_t<T>, QVariant>)
[[nodiscard]] Value to_command_value(const T& value) {
    using U = std::remove_cvref_t<T>;
    if constexpr (std::same_as<U, Value>) {
        return value;
    } else if constexpr (std::same_as<U, std::nullptr_t>) {
        return {};
    } else if constexpr (std::same_as<U, std::string>) {
        return Value(value);
    } else {
        return to_command_value(QMetaType::fromType<U>(), &value);
    }
}

}  // namespace lorvane::ui
