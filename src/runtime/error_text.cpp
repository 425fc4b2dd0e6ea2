/*
 * Reads the type and message behind an exception_ptr by rethrowing it into local handlers.
 * error_text prefers the message and otherwise falls back on error_type_name, which rethrows the
 * same pointer again. class_name makes the type names of exceptions other than Error readable.
 */
#include "runtime/error_text.h"

#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "base/error.h"

#if defined(__GNUG__)
#include <cxxabi.h>
#endif

namespace lorvane::runtime {

namespace {

std::string class_name(const std::type_info& type) {
#if defined(__GNUG__)
    int status = 0;
    // __cxa_demangle allocates its result with malloc, hence std::free as the deleter; when it
    // fails, the raw type name is returned.
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                     std::free);
    if (status == 0 && demangled) return demangled.get();
#endif
    return type.name();
}

}  // namespace

std::string error_type_name(std::exception_ptr error) {
    if (!error) return std::string(UNKNOWN_ERROR_TYPE);
    try {
        std::rethrow_exception(error);
    } catch (const Error& e) {
        return std::string(e.kind());
    } catch (const std::exception& e) {
        // typeid of the reference gives the thrown class, for example std::runtime_error, not
        // std::exception.
        return class_name(typeid(e));
    } catch (...) {
    }
    return std::string(UNKNOWN_ERROR_TYPE);
}

std::string error_text(std::exception_ptr error) {
    if (!error) return std::string(UNKNOWN_ERROR_TYPE);
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        std::string text = e.what();
        if (!text.empty()) return text;
    } catch (...) {
    }
    return error_type_name(error);
}

}  // namespace lorvane::runtime
