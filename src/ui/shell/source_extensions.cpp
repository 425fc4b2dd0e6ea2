/*
 * Loads extension modules with dlopen and makes pages through the factory each one exports.
 * create_source_page first calls load_source_package, which records the handle under a load name
 * in a process-wide table, then looks that handle up to find the factory. The table is guarded by
 * a mutex, and failures are raised as StateError.
 */
#include "ui/shell/source_extensions.h"

#include <dlfcn.h>

#include <QCoreApplication>
#include <QThread>

#include <cstring>
#include <map>
#include <mutex>
#include <system_error>
#include <utility>

#include "base/error.h"
#include "ui/shell/source_page.h"

namespace lorvane::ui {

namespace {

// Load name to module handle; a module is never unloaded, since its pages'
// code runs until the process ends.
struct LoadedSourceModules {
    std::mutex lock;
    std::map<std::string, void*> handles;
};

// The function-local static is built on first use, and the language makes that initialisation
// thread-safe.
LoadedSourceModules& loaded_source_modules() {
    static LoadedSourceModules modules;
    return modules;
}

std::filesystem::path source_module_path(const shell::PluginLocation& location) {
    std::filesystem::path runtime = location.directory() / shell::EXTENSION_RUNTIME_FOLDER;
    std::error_code failed;
    std::filesystem::path resolved = std::filesystem::weakly_canonical(std::filesystem::absolute(runtime), failed);
    // If the path cannot be resolved, the plain joined path is kept and dlopen is left to report
    // the problem.
    if (!failed) runtime = std::move(resolved);
    std::string file = location.module();
    file.append(shell::SOURCE_MODULE_SUFFIX);
    return runtime / file;
}

void* loaded_source_handle(const std::string& name) {
    LoadedSourceModules& modules = loaded_source_modules();
    std::lock_guard guard(modules.lock);
    const auto found = modules.handles.find(name);
    return found == modules.handles.end() ? nullptr : found->second;
}

}  // namespace

std::string load_source_package(const shell::PluginLocation& location, bool packaged) {
    if (packaged) throw StateError(std::string(SOURCE_EXTENSIONS_UNAVAILABLE));
    const QCoreApplication* application = QCoreApplication::instance();
    // The null test must come first, since thread() is called on the application object.
    if (application == nullptr || QThread::currentThread() != application->thread()) {
        throw StateError(std::string(SOURCE_EXTENSIONS_NEED_UI_THREAD));
    }
    const std::string name = shell::source_load_name(location.directory() / shell::EXTENSION_RUNTIME_FOLDER);
    // A module already in the table is not opened again; its name alone is enough for the caller
    // to find the handle.
    if (loaded_source_handle(name) != nullptr) return name;

    const std::filesystem::path module = source_module_path(location);
    // Each module's symbols stay its own, so two extensions never bind to
    // each other's definitions.
    void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        // dlerror clears its message when read and may return null, so it is called once and the
        // module's path stands in for a missing text.
        const char* reason = ::dlerror();
        std::string text(SOURCE_MODULE_LOAD_FAILED);
        text.append(reason != nullptr ? reason : module.string());
        throw StateError(text);
    }
    LoadedSourceModules& modules = loaded_source_modules();
    std::lock_guard guard(modules.lock);
    modules.handles.emplace(name, handle);
    return name;
}

SourcePage* create_source_page(const shell::PluginLocation& location, const std::filesystem::path& data_folder,
                               std::shared_ptr<runtime::ResultBuffer> result_buffer, QWidget* parent) {
    const std::string name = load_source_package(location);
    void* handle = loaded_source_handle(name);
    // A module without the factory stays loaded and registered, so another attempt reuses its
    // handle and fails here again.
    void* symbol = handle != nullptr ? ::dlsym(handle, SOURCE_PAGE_FACTORY) : nullptr;
    if (symbol == nullptr) {
        std::string text(SOURCE_MODULE_NO_FACTORY);
        text.append(source_module_path(location).string());
        throw StateError(text);
    }
    SourcePageFactory factory = nullptr;
    static_assert(sizeof(factory) == sizeof(symbol));
    // dlsym returns an object pointer, and C++ does not guarantee a cast from that to a function
    // pointer. Copying the bytes avoids the cast, and the assertion above checks that the sizes
    // match.
    std::memcpy(&factory, &symbol, sizeof(factory));
    // These arguments live only until this function returns, so a factory must copy whatever its
    // page keeps.
    const SourcePageArgs args{data_folder, location, std::move(result_buffer), parent};
    SourcePage* page = factory(location.page_class().c_str(), args);
    if (page == nullptr) {
        std::string text(SOURCE_PAGE_CLASS_NOT_FOUND);
        text.append(location.entry_point());
        throw StateError(text);
    }
    return page;
}

std::size_t loaded_source_packages() {
    LoadedSourceModules& modules = loaded_source_modules();
    std::lock_guard guard(modules.lock);
    return modules.handles.size();
}

}  // namespace lorvane::ui
