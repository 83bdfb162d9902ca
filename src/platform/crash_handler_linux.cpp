// SPDX-License-Identifier: MIT
// Fatal-signal handler: appends a report with the faulting thread's stack to the crash file and
// lets the process die with the same signal. The walk starts at the interrupted context
// (libunwind); modules, symbols and source lines come from the debug information (libdwfl).
#include "crash_report.h"
#include "late_library.h"
#include "platform.h"

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <elfutils/libdwfl.h>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#define UNW_LOCAL_ONLY
#include <libunwind.h>

namespace kq::platform {

namespace {

// Deep enough for a widget paint stack (forty frames and more) to reach main.
constexpr int kMaxFrames = 128;
// A fixed buffer, filled before any crash, so the handler can find the path there. snprintf cuts
// longer paths to 4095 characters.
char g_reportPath[4096];
// Owns the memory handed to sigaltstack, so it stays allocated while the handler is installed.
std::unique_ptr<char[]> g_altStack;

// libdw and libunwind are opened after the start (or by the handler, when a crash comes first).
#define KQ_DW_FUNCTIONS(X)                                                                           \
    X(dwfl_begin)                                                                                    \
    X(dwfl_end)                                                                                      \
    X(dwfl_report_begin)                                                                             \
    X(dwfl_report_end)                                                                               \
    X(dwfl_linux_proc_report)                                                                        \
    X(dwfl_linux_proc_find_elf)                                                                      \
    X(dwfl_standard_find_debuginfo)                                                                  \
    X(dwfl_addrmodule)                                                                               \
    X(dwfl_module_info)                                                                              \
    X(dwfl_module_addrinfo)                                                                          \
    X(dwfl_module_getsrc)                                                                            \
    X(dwfl_lineinfo)
#define KQ_UNWIND_FUNCTIONS(X)                                                                       \
    X(unw_init_local2)                                                                               \
    X(unw_get_reg)                                                                                   \
    X(unw_step)

// Tables of late-bound function pointers, one per name in the macro lists. The binder's result is
// kept in haveDw or haveUnwind and says whether the table may be used.
struct DwLib
{
    KQ_DW_FUNCTIONS(KQ_LATE_FUNCTION)
};
struct UnwindLib
{
    KQ_UNWIND_FUNCTIONS(KQ_LATE_FUNCTION)
};
KQ_LATE_BINDER(bindDw, DwLib, KQ_DW_FUNCTIONS)
KQ_LATE_BINDER(bindUnwind, UnwindLib, KQ_UNWIND_FUNCTIONS)

struct StackLibs
{
    DwLib dw;
    UnwindLib unwind;
    bool haveDw = false;
    bool haveUnwind = false;
};

StackLibs g_libs;
// 0 not opened, 1 being opened, 2 open (or found missing): one thread opens them. Not a
// std::call_once: a crash while another thread opens them must not wait for ever, and a crash on
// that thread itself must not wait at all.
std::atomic<int> g_libsState{0};
std::atomic<long> g_openingThread{0};

// The first caller moves the state from 0 to 1, records its thread id, binds both libraries and
// publishes 2. Another thread that finds 1 polls every millisecond for at most 2000 tries, about
// two seconds, then gives up with null. The opening thread itself, crashing mid-bind, gets null at
// once. Once the state is 2, every caller gets the table, and haveDw and haveUnwind say which
// parts are usable.
const StackLibs* stackLibs()
{
    int expected = 0;
    if (g_libsState.compare_exchange_strong(expected, 1)) {
        g_openingThread.store(::syscall(SYS_gettid));
        // The static objects live until the process ends, so whatever they load outlives the
        // pointers bound from them.
        static LateLibrary dw({KQ_LIBDW_SONAME});
        static LateLibrary unwind({KQ_LIBUNWIND_SONAME});
        g_libs.haveDw = bindDw(g_libs.dw, dw);
        g_libs.haveUnwind = bindUnwind(g_libs.unwind, unwind);
        g_libsState.store(2);
        return &g_libs;
    }
    if (expected == 1 && g_openingThread.load() != ::syscall(SYS_gettid)) {
        for (int i = 0; i < 2000 && g_libsState.load() == 1; ++i) {
            const timespec pause{0, 1000000};
            ::nanosleep(&pause, nullptr);
        }
    }
    return g_libsState.load() == 2 ? &g_libs : nullptr;
}

std::string baseName(const char* path)
{
    if (!path)
        return {};
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// Falls back to the raw name when demangling fails. The result is cut to 255 bytes, which keeps a
// frame line within its 1024-byte buffer.
std::string demangle(const char* name)
{
    int status = 0;
    char* plain = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    std::string result = (status == 0 && plain) ? plain : name;
    std::free(plain);
    if (result.size() > 255)
        result.resize(255);
    return result;
}

// Fills the frame step by step and returns what it has when a step fails: the address alone
// without dwfl, and no module information when no module holds the address.
CrashFrame describe(const DwLib& lib, Dwfl* dwfl, std::uint64_t address, bool returnAddress)
{
    CrashFrame frame;
    frame.address = address;
    if (!dwfl)
        return frame;
    // A return address points after the call; look up the call itself.
    const Dwarf_Addr lookup = returnAddress && address > 0 ? address - 1 : address;
    Dwfl_Module* module = lib.dwfl_addrmodule(dwfl, lookup);
    if (!module)
        return frame;
    Dwarf_Addr base = 0;
    const char* mainFile = nullptr;
    const char* name = lib.dwfl_module_info(module, nullptr, &base, nullptr, nullptr, nullptr, &mainFile, nullptr);
    frame.module = baseName(mainFile ? mainFile : name);
    // Uses the unadjusted address, so module+offset names the exact address that was walked.
    frame.moduleOffset = address - base;

    GElf_Off offset = 0;
    GElf_Sym sym;
    if (const char* symbol = lib.dwfl_module_addrinfo(module, lookup, &offset, &sym, nullptr, nullptr, nullptr)) {
        frame.symbol = demangle(symbol);
        // Adds back the byte taken off for the lookup. For a return address 0x1005 in a symbol at
        // 0x1000, the lookup is at 0x1004 with offset 4, and the displacement is 5.
        frame.displacement = offset + (address - lookup);
    }
    if (Dwfl_Line* line = lib.dwfl_module_getsrc(module, lookup)) {
        int lineNumber = 0;
        if (const char* source = lib.dwfl_lineinfo(line, nullptr, &lineNumber, nullptr, nullptr, nullptr)) {
            frame.sourceFile = source;
            // Negative line numbers are clamped to 0 before the unsigned cast.
            frame.sourceLine = static_cast<unsigned long>(std::max(lineNumber, 0));
        }
    }
    return frame;
}

// Loops because write may take only part of the text. It stops silently on an error or a zero-byte
// write, as there is nowhere to report either.
void writeAll(int fd, const std::string& text)
{
    const char* data = text.data();
    size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n <= 0)
            return;
        data += n;
        left -= static_cast<size_t>(n);
    }
}

void onFatalSignal(int signalNumber, siginfo_t*, void* context)
{
    // Appends, so reports of earlier crashes stay in the file. When the open fails, nothing is
    // written and the handler only re-raises.
    const int fd = ::open(g_reportPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
        auto* uc = static_cast<ucontext_t*>(context);
#if defined(__x86_64__)
        const auto faultAddress = static_cast<std::uint64_t>(uc->uc_mcontext.gregs[REG_RIP]);
#else
        const std::uint64_t faultAddress = 0;
#endif
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        ::localtime_r(&now, &local);
        // Signals with no mapping carry their number in the low bits: with no mapping, signal 6
        // gives E0000006.
        const std::uint32_t code =
            windowsCodeForSignal(signalNumber).value_or(0xE0000000u | static_cast<std::uint32_t>(signalNumber));
        writeAll(fd, crashHeaderLine(local, code, faultAddress));

        static const StackLibs none{};
        // Uses the libraries opened by prepareCrashReport when there are any. A null result (still
        // being opened elsewhere) falls back to an empty table with both flags false, so only
        // addresses get written.
        const StackLibs* found = stackLibs();
        const StackLibs& libs = found ? *found : none;
        const DwLib& dw = libs.dw;
        const Dwfl_Callbacks callbacks = {dw.dwfl_linux_proc_find_elf, dw.dwfl_standard_find_debuginfo, nullptr,
                                          nullptr};
        Dwfl* dwfl = libs.haveDw ? dw.dwfl_begin(&callbacks) : nullptr;
        if (dwfl) {
            dw.dwfl_report_begin(dwfl);
            // When the process's modules cannot be reported, dwfl is dropped and frames are
            // described without modules or symbols.
            if (dw.dwfl_linux_proc_report(dwfl, ::getpid()) != 0 || dw.dwfl_report_end(dwfl, nullptr, nullptr) != 0) {
                dw.dwfl_end(dwfl);
                dwfl = nullptr;
            }
        }

        const UnwindLib& unw = libs.unwind;
        unw_cursor_t cursor;
        bool walked = false;
        // UNW_INIT_SIGNAL_FRAME starts the walk at the interrupted context, not inside the
        // handler. The first frame is the faulting instruction itself, so only later frames (i >
        // 0) are treated as return addresses. The walk ends at kMaxFrames, at a zero ip, or when
        // unw_step reports no further frame.
        if (libs.haveUnwind && unw.unw_init_local2(&cursor, uc, UNW_INIT_SIGNAL_FRAME) == 0) {
            for (int i = 0; i < kMaxFrames; ++i) {
                unw_word_t ip = 0;
                if (unw.unw_get_reg(&cursor, UNW_REG_IP, &ip) != 0 || ip == 0)
                    break;
                writeAll(fd, crashFrameLine(describe(dw, dwfl, ip, i > 0)));
                walked = true;
                if (unw.unw_step(&cursor) <= 0)
                    break;
            }
        }
        // Without a walk, the report still gets one frame, for the instruction pointer read from
        // the context (0 on machines other than x86-64).
        if (!walked)
            writeAll(fd, crashFrameLine(describe(dw, dwfl, faultAddress, false)));
        if (dwfl)
            dw.dwfl_end(dwfl);
        ::close(fd);
    }
    // Die of the same signal, as the system would have done without us.
    std::signal(signalNumber, SIG_DFL);
    ::raise(signalNumber);
}

} // namespace

// Starts with a newline, so consecutive reports in the appended file stay apart.
std::string crashHeaderLine(const std::tm& t, std::uint32_t code, std::uint64_t address)
{
    char line[128];
    std::snprintf(line, sizeof line, "\n%04d-%02d-%02d %02d:%02d:%02d crash %08" PRIX32 " at %016" PRIX64 "\n",
                  t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, code, address);
    return line;
}

// Picks the fullest form the frame allows. It writes the address alone without a module and
// module+offset without a symbol. Otherwise it writes module!symbol+displacement, with (file:line)
// added when a source file is known. snprintf cuts text past 1023 characters.
std::string crashFrameLine(const CrashFrame& f)
{
    char line[1024];
    if (f.module.empty())
        std::snprintf(line, sizeof line, "  0x%" PRIX64 "\n", f.address);
    else if (f.symbol.empty())
        std::snprintf(line, sizeof line, "  %s+0x%" PRIX64 "\n", f.module.c_str(), f.moduleOffset);
    else if (!f.sourceFile.empty())
        std::snprintf(line, sizeof line, "  %s!%s+0x%" PRIX64 "  (%s:%lu)\n", f.module.c_str(), f.symbol.c_str(),
                      f.displacement, f.sourceFile.c_str(), f.sourceLine);
    else
        std::snprintf(line, sizeof line, "  %s!%s+0x%" PRIX64 "\n", f.module.c_str(), f.symbol.c_str(),
                      f.displacement);
    return line;
}

void prepareCrashReport()
{
    // Binding the libraries ahead of time spares the handler from doing it during a crash.
    stackLibs();
}

void installCrashHandler(const std::string& reportPath)
{
    std::snprintf(g_reportPath, sizeof g_reportPath, "%s", reportPath.c_str());

    // A stack overflow leaves no stack to run the handler on; give it one of its own.
    constexpr size_t altSize = 512 * 1024;
    // Not zeroed: the pages are touched only when a crash runs on them.
    g_altStack.reset(new char[altSize]);
    // sigaltstack registers the alternate stack for the calling thread only, and SA_ONSTACK below
    // makes the handler run on it.
    stack_t altStack{};
    altStack.ss_sp = g_altStack.get();
    altStack.ss_size = altSize;
    ::sigaltstack(&altStack, nullptr);

    // SA_SIGINFO passes the ucontext that the unwinder starts from. Without SA_NODEFER, the caught
    // signal stays blocked while the handler runs. The raise at its end therefore takes effect,
    // with the default action, once the handler returns.
    struct sigaction action{};
    action.sa_sigaction = &onFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT})
        ::sigaction(sig, &action, nullptr);
}

} // namespace kq::platform
