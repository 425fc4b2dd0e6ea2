/*
 * Converts the content of a Qt variant, or of typed storage, into a Value tree by switching on the
 * meta type id. The variant overload unwraps its content and hands it to the typed one, which
 * calls back into the variant overload for each element of a list, map or hash. A refusal is an
 * exception, so one bad element deep in a container fails the whole conversion and no partial tree
 * is returned.
 */
#include "ui/core/command_value.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantHash>
#include <QVariantList>
#include <QVariantMap>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "base/error.h"

namespace lorvane::ui {

namespace {

// The length is passed along, so text with an embedded zero character is kept whole.
std::string utf8(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

[[noreturn]] void unsupported(QMetaType type) {
    const char* name = type.name();
    throw TypeError(std::string(UNSUPPORTED_COMMAND_VALUE) + (name != nullptr ? name : "unknown"));
}

[[noreturn]] void qt_value() { throw TypeError(std::string(QT_VALUES_NEED_ADAPTER)); }

// An unchecked cast: T must be the type that the meta type id names, as the cases of the switch
// below pair them.
template <class T>
const T& as(const void* data) {
    return *static_cast<const T*>(data);
}

template <class T>
Value integer(QMetaType type, const void* data) {
    const T i = as<T>(data);
    // Only an unsigned type of at least 8 bytes can exceed int64: 9223372036854775807 passes,
    // 9223372036854775808 is refused. The size is tested because unsigned long has 4 bytes on some
    // platforms and 8 on others.
    if constexpr (std::is_unsigned_v<T> && sizeof(T) >= sizeof(std::int64_t)) {
        if (i > static_cast<T>(std::numeric_limits<std::int64_t>::max())) unsupported(type);
    }
    return Value(static_cast<std::int64_t>(i));
}

constexpr QMetaType::TypeFlags QOBJECT_POINTERS = QMetaType::PointerToQObject | QMetaType::SharedPointerToQObject |
                                                  QMetaType::WeakPointerToQObject |
                                                  QMetaType::TrackingPointerToQObject;

}  // namespace

Value to_command_value(const QVariant& value) {
    if (value.isNull()) return {};
    return to_command_value(value.metaType(), value.constData());
}

Value to_command_value(QMetaType type, const void* data) {
    if (!type.isValid() || data == nullptr) return {};
    // `data` is the address of the pointer, not of the object it points to, so it is read as a
    // pointer here. This must come before the refusals below: a null widget pointer becomes the
    // null value, while a non-null one is refused.
    if ((type.flags() & QMetaType::IsPointer) && as<const void*>(data) == nullptr) return {};
    switch (type.id()) {
        case QMetaType::Nullptr:
            return {};
        case QMetaType::Bool:
            return Value(as<bool>(data));
        // Character types are sent as numbers, not text: 'A' becomes 65 where the character set is
        // ASCII.
        case QMetaType::Char:
            return integer<char>(type, data);
        case QMetaType::SChar:
            return integer<signed char>(type, data);
        case QMetaType::UChar:
            return integer<unsigned char>(type, data);
        case QMetaType::Short:
            return integer<short>(type, data);
        case QMetaType::UShort:
            return integer<unsigned short>(type, data);
        case QMetaType::Int:
            return integer<int>(type, data);
        case QMetaType::UInt:
            return integer<unsigned int>(type, data);
        case QMetaType::Long:
            return integer<long>(type, data);
        case QMetaType::ULong:
            return integer<unsigned long>(type, data);
        case QMetaType::LongLong:
            return integer<long long>(type, data);
        case QMetaType::ULongLong:
            return integer<unsigned long long>(type, data);
        case QMetaType::Double:
            return Value(as<double>(data));
        case QMetaType::Float:
            return Value(as<float>(data));
        case QMetaType::QString:
            return Value(utf8(as<QString>(data)));
        case QMetaType::QStringList: {
            Value::Items items;
            for (const QString& text : as<QStringList>(data)) items.emplace_back(utf8(text));
            return Value::list(std::move(items));
        }
        case QMetaType::QVariantList: {
            Value::Items items;
            for (const QVariant& item : as<QVariantList>(data)) items.push_back(to_command_value(item));
            return Value::list(std::move(items));
        }
        case QMetaType::QVariantMap: {
            std::vector<Value::Entry> entries;
            const auto& map = as<QVariantMap>(data);
            for (auto it = map.cbegin(); it != map.cend(); ++it) entries.emplace_back(utf8(it.key()), to_command_value(*it));
            return Value::map(std::move(entries));
        }
        case QMetaType::QVariantHash: {
            // A hash has no order of its own; the map takes its keys sorted.
            const auto& hash = as<QVariantHash>(data);
            // QString's own ordering is also the one a QVariantMap iterates in, so a hash and a
            // map with the same content give their entries in the same order.
            QStringList keys = hash.keys();
            std::sort(keys.begin(), keys.end());
            std::vector<Value::Entry> entries;
            for (const QString& key : keys) entries.emplace_back(utf8(key), to_command_value(hash.value(key)));
            return Value::map(std::move(entries));
        }
        case QMetaType::QVariant:
            return to_command_value(as<QVariant>(data));
        // These ids also lie below QMetaType::User. Without their own case they would reach the
        // test for built-in types and be reported as Qt values instead of by type name.
        case QMetaType::Void:
        case QMetaType::VoidStar:
        case QMetaType::Char16:
        case QMetaType::Char32:
            unsupported(type);
        default:
            break;
    }
    // Tested ahead of the refusals, since the switch has no case for Value and the final line
    // would refuse it.
    if (type == QMetaType::fromType<Value>()) return as<Value>(data);
    // Every other built-in type is a Qt type; so are Qt objects and the
    // enumerations of the Qt namespace.
    if (type.id() < QMetaType::User || (type.flags() & QOBJECT_POINTERS)) qt_value();
    // Enumerations of the Qt namespace, such as Qt::CheckState, are told from others by their
    // enclosing meta object. An enumeration declared elsewhere goes on to the last line and is
    // refused by name.
    if ((type.flags() & QMetaType::IsEnumeration) && type.metaObject() == &Qt::staticMetaObject) qt_value();
    unsupported(type);
}

}  // namespace lorvane::ui
