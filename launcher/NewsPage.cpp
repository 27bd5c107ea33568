#include "launcher/NewsPage.h"

#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <QApplication>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/Files.h"

// The news page plugin (the shared library vlds_newspage) as launcher.exe carries it.
asm(".section .rodata.vlds_newspage,\"a\",@progbits\n"
    ".balign 64\n"
    ".globl vlds_newspage_begin\n"
    ".hidden vlds_newspage_begin\n"
    "vlds_newspage_begin:\n"
    ".incbin \"" VLDS_NEWSPAGE_PLUGIN "\"\n"
    ".globl vlds_newspage_end\n"
    ".hidden vlds_newspage_end\n"
    "vlds_newspage_end:\n"
    ".previous\n");
extern "C" const unsigned char vlds_newspage_begin[];
extern "C" const unsigned char vlds_newspage_end[];

namespace {

constexpr char kGlIntegration[] = "QT_XCB_GL_INTEGRATION";

void* LoadPlugin(std::string& error) {
    // The loader maps the plugin from an anonymous file in memory: nothing is written to disk,
    // and nobody can swap the file between writing and loading.
    const int fd = memfd_create("vlds-newspage", MFD_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return nullptr;
    }
    const auto size = static_cast<std::size_t>(vlds_newspage_end - vlds_newspage_begin);
    if (!platform::WriteAll(fd, vlds_newspage_begin, size)) {
        error = std::strerror(errno);
        close(fd);
        return nullptr;
    }
    // Never unloaded: the controls and the web engine live until the process ends.
    void* plugin = dlopen(("/proc/self/fd/" + std::to_string(fd)).c_str(), RTLD_NOW | RTLD_LOCAL);
    close(fd);
    if (plugin == nullptr) error = dlerror();
    return plugin;
}

// A function of the plugin, which is loaded once per process; null, with the reason on the
// standard error stream, when the plugin cannot be loaded or lacks the function.
void* PluginFunction(const char* name) {
    static std::string error;
    static void* const plugin = LoadPlugin(error);
    void* function = plugin != nullptr ? dlsym(plugin, name) : nullptr;
    if (function == nullptr) std::fprintf(stderr, "launcher: no news page: %s\n", plugin != nullptr ? dlerror() : error.c_str());
    return function;
}

}  // namespace

std::unique_ptr<QApplication> MakeNewsPageApplication(int& argc, char** argv) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // On X11 the shared context is then made without a GL driver: making it fails at once, and
    // the web engine, drawing in software, needs no more than the object.
    const bool wasSet = qEnvironmentVariableIsSet(kGlIntegration);
    const QByteArray previous = qgetenv(kGlIntegration);
    qputenv(kGlIntegration, "none");
    auto application = std::make_unique<QApplication>(argc, argv);
    if (wasSet) qputenv(kGlIntegration, previous);
    else qunsetenv(kGlIntegration);
    return application;
}

CNewsPage* LoadNewsPage(QWidget* parent) {
    const auto create = reinterpret_cast<CreateNewsPageFunction>(PluginFunction(kCreateNewsPageSymbol));
    return create != nullptr ? create(parent) : nullptr;
}

QString NewsPageBrowserVersion() {
    const auto version = reinterpret_cast<BrowserVersionFunction>(PluginFunction(kBrowserVersionSymbol));
    return version != nullptr ? QString::fromLatin1(version()) : QString();
}
