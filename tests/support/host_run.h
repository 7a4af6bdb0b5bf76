// Test support: runs the built programs headless for the black-box tests,
// HOME and the XDG directories in a fresh temporary directory, SDL's dummy
// drivers.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

namespace hosttest {

struct Result {
    std::string out, err;
    int status = -1;  // exit status, or -1 when killed
    int signal = 0;   // the signal that ended it
    double cpu = 0;   // user + system seconds of the child
};

inline std::string TempDir()
{
    char tmpl[] = "/tmp/tavrix-test-XXXXXX";
    const char* d = mkdtemp(tmpl);
    return d ? d : "/tmp";
}

inline std::string Program(const char* name) { return std::string(TAVRIX_BINARY_DIR) + "/" + name; }

struct Options {
    std::vector<std::pair<std::string, std::string>> env;  // extra or replaced variables
    int term_after_ms = -1;                                // send term_signal after this long
    int term_signal = SIGTERM;
    int timeout_ms = 20000;  // then SIGKILL
    std::string cwd;
    std::function<void(pid_t)> started;  // called in the parent right after the start
};

// Runs argv[0] (a path) with a clean environment built on home.
inline Result RunProgram(const std::string& home, const std::vector<std::string>& argv, const Options& o = {})
{
    std::vector<std::string> env = {
        "HOME=" + home,
        "XDG_CONFIG_HOME=" + home + "/config",
        "XDG_DATA_HOME=" + home + "/data",
        "SDL_VIDEODRIVER=dummy",
        "SDL_AUDIODRIVER=dummy",
        std::string("PATH=") + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin"),
    };
    // The sanitizers' settings reach the program as they reached the tests.
    for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"})
        if (const char* value = getenv(name))
            env.push_back(std::string(name) + "=" + value);
    for (auto& [k, v] : o.env) {
        bool replaced = false;
        for (auto& e : env)
            if (e.rfind(k + "=", 0) == 0) {
                e = k + "=" + v;
                replaced = true;
            }
        if (!replaced)
            env.push_back(k + "=" + v);
    }
    // Built before the fork: the child only calls what is safe between fork and exec.
    std::vector<char*> a, e;
    for (auto& s : argv)
        a.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    for (auto& s : env)
        e.push_back(const_cast<char*>(s.c_str()));
    e.push_back(nullptr);
    int out[2], err[2];
    Result r;
    if (pipe(out) != 0 || pipe(err) != 0)
        return r;
    pid_t pid = fork();
    if (pid == 0) {
        // The program starts as from a shell, whoever started the tests: an
        // ignored or blocked signal (nohup, a background job, a test that
        // holds one back) would stay so across exec.
        for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGTERM})
            signal(sig, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        dup2(out[1], 1);
        dup2(err[1], 2);
        close(out[0]);
        close(err[0]);
        close(out[1]);
        close(err[1]);
        if (!o.cwd.empty() && chdir(o.cwd.c_str()) != 0)
            _exit(126);
        execve(a[0], a.data(), e.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    if (o.started)
        o.started(pid);
    auto start = std::chrono::steady_clock::now();
    bool termed = false, killed = false;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open_fds = 2;
    while (open_fds > 0) {
        int ms = int(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
        if (!termed && o.term_after_ms >= 0 && ms >= o.term_after_ms) {
            kill(pid, o.term_signal);
            termed = true;
        }
        if (!killed && ms >= o.timeout_ms) {
            kill(pid, SIGKILL);
            killed = true;
        }
        if (poll(fds, 2, 20) <= 0)
            continue;
        for (int i = 0; i < 2; i++) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP)))
                continue;
            char buf[4096];
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n <= 0) {
                close(fds[i].fd);
                fds[i].fd = -1;
                open_fds--;
            } else {
                (i == 0 ? r.out : r.err).append(buf, size_t(n));
            }
        }
    }
    int st = 0;
    rusage ru{};
    wait4(pid, &st, 0, &ru);
    r.cpu = double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
    if (WIFEXITED(st))
        r.status = WEXITSTATUS(st);
    if (WIFSIGNALED(st))
        r.signal = WTERMSIG(st);
    return r;
}

inline std::string ReadFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// A 32 KB LoROM image with the code at $8000 (the reset vector), an RTI at
// $8100 for every other vector but the emulation-mode NMI, which goes to
// `nmi`, and a correct checksum.
inline std::vector<uint8_t> TinyCartridge(const std::vector<uint8_t>& code, const char* title, bool battery = false,
                                          uint16_t nmi = 0x8100)
{
    std::vector<uint8_t> rom(0x8000, 0);
    memcpy(rom.data(), code.data(), std::min(code.size(), size_t(0x100)));
    rom[0x100] = 0x40;  // rti
    char name[22];
    snprintf(name, sizeof name, "%-21s", title);
    memcpy(&rom[0x7FC0], name, 21);
    rom[0x7FD5] = 0x20;                   // LoROM
    rom[0x7FD6] = battery ? 0x02 : 0x00;  // ROM, RAM and battery, or ROM only
    rom[0x7FD8] = battery ? 0x01 : 0x00;  // 2 KB
    rom[0x7FD7] = 0x05;                   // 32 KB
    rom[0x7FD9] = 0x01;                   // NTSC
    rom[0x7FDA] = 0x33;
    for (int v = 0x7FE4; v < 0x8000; v += 2) {
        rom[size_t(v)] = 0x00;
        rom[size_t(v) + 1] = 0x81;
    }
    rom[0x7FFA] = uint8_t(nmi);
    rom[0x7FFB] = uint8_t(nmi >> 8);
    rom[0x7FFC] = 0x00;  // reset
    rom[0x7FFD] = 0x80;
    rom[0x7FDC] = 0xFF;
    rom[0x7FDD] = 0xFF;
    uint32_t sum = 0;
    for (uint8_t b : rom)
        sum += b;
    sum &= 0xFFFF;
    rom[0x7FDE] = uint8_t(sum);
    rom[0x7FDF] = uint8_t(sum >> 8);
    rom[0x7FDC] = uint8_t(~sum);
    rom[0x7FDD] = uint8_t(~sum >> 8);
    return rom;
}

// Forced blank off at full brightness, backdrop red, $5A into the first
// battery-RAM byte, then a loop on itself.
inline std::vector<uint8_t> RedScreenCartridge(bool battery = false)
{
    // clang-format off
    return TinyCartridge({
        0x78,              // sei
        0x18, 0xFB,        // clc; xce
        0xA9, 0x0F,        // lda #$0F
        0x8D, 0x00, 0x21,  // sta $2100
        0x9C, 0x21, 0x21,  // stz $2121
        0xA9, 0x1F,        // lda #$1F
        0x8D, 0x22, 0x21,  // sta $2122
        0x9C, 0x22, 0x21,  // stz $2122
        0xA9, 0x5A,        // lda #$5A
        0x8F, 0x00, 0x00, 0x70,  // sta $700000 (battery RAM)
        0x80, 0xFE,        // bra *
    }, "TAVRIX RUNNER TEST", battery);
    // clang-format on
}

// A program that waits in work RAM, for the tests of a look at a run. It
// copies its loop to $00:0300 and runs it there, in emulation mode, with
// the NMI on. Each pass: wait for the display, then for vertical blank
// (an NMI falls due just after), clear $10, wait until the NMI has raised
// it, count down X, count the pass at $20; every other pass then branches
// to itself until the NMI, which sends it back to the start. The NMI adds
// the H position it came at to $30, so a change in time stays in memory.
inline std::vector<uint8_t> WorkRamWaitCartridge()
{
    std::vector<uint8_t> code(0x90, 0);
    // clang-format off
    const std::vector<uint8_t> start = {
        0xA2, 0x00,        // 8000 ldx #0
        0xBD, 0x40, 0x80,  // 8002 lda $8040,x
        0x9D, 0x00, 0x03,  // 8005 sta $0300,x
        0xE8,              // 8008 inx
        0xE0, 0x22,        // 8009 cpx #$22
        0xD0, 0xF5,        // 800B bne $8002
        0xA9, 0x80,        // 800D lda #$80
        0x8D, 0x00, 0x42,  // 800F sta $4200: NMI on
        0x4C, 0x00, 0x03,  // 8012 jmp $0300
    };
    const std::vector<uint8_t> loop = {  // runs at $0300
        0xAD, 0x12, 0x42,  // 0300 lda $4212
        0x30, 0xFB,        // 0303 bmi $0300
        0xAD, 0x12, 0x42,  // 0305 lda $4212
        0x10, 0xFB,        // 0308 bpl $0305
        0xEA,              // 030A nop
        0x64, 0x10,        // 030B stz $10
        0xA5, 0x10,        // 030D lda $10
        0xD0, 0x02,        // 030F bne $0313
        0x80, 0xFA,        // 0311 bra $030D
        0xA2, 0x40,        // 0313 ldx #$40
        0xCA,              // 0315 dex
        0xD0, 0xFD,        // 0316 bne $0315
        0xE6, 0x20,        // 0318 inc $20
        0xA5, 0x20,        // 031A lda $20
        0x29, 0x01,        // 031C and #1
        0xF0, 0xE0,        // 031E beq $0300
        0x80, 0xFE,        // 0320 bra $0320
    };
    const std::vector<uint8_t> nmi = {  // at $8070
        0xE6, 0x10,        // 8070 inc $10
        0xAD, 0x37, 0x21,  // 8072 lda $2137: latch the beam position
        0xAD, 0x3C, 0x21,  // 8075 lda $213C
        0x18,              // 8078 clc
        0x65, 0x30,        // 8079 adc $30: the sum of the H positions the NMI came at
        0x85, 0x30,        // 807B sta $30
        0xAD, 0x3C, 0x21,  // 807D lda $213C (high byte)
        0xBA,              // 8080 tsx
        0xBD, 0x02, 0x01,  // 8081 lda $0102,x: the low byte of the return address
        0xC9, 0x20,        // 8084 cmp #$20
        0xD0, 0x05,        // 8086 bne $808D
        0xA9, 0x00,        // 8088 lda #0
        0x9D, 0x02, 0x01,  // 808A sta $0102,x: the wait at $0320 ends, back to $0300
        0x40,              // 808D rti
    };
    // clang-format on
    std::copy(start.begin(), start.end(), code.begin());
    std::copy(loop.begin(), loop.end(), code.begin() + 0x40);
    std::copy(nmi.begin(), nmi.end(), code.begin() + 0x70);
    return TinyCartridge(code, "TAVRIX WRAM WAIT", false, 0x8070);
}

}  // namespace hosttest
