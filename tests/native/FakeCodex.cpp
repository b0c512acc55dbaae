// A stand-in for the Codex CLI's terminal interface, run by the native-session tests in a real
// pseudo-terminal. It records what it was started with and every byte it receives in the agent
// home ($CODEX_HOME), and follows the steps of "$CODEX_HOME/scenario", one a line:
//   paste on | paste off      turn bracketed paste on or off
//   prompt                    draw the CLI's empty input row
//   print TEXT                write a line
//   bell N                    ring the bell N times, one write each
//   sleep MS                  wait
//   read N                    wait until N bytes have arrived
//   exit N                    end with status N
// After the last step it keeps reading until the terminal hangs up.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

std::string home;
std::size_t received = 0;

void say(const std::string& text) {
    ssize_t ignored = ::write(STDOUT_FILENO, text.data(), text.size());
    (void)ignored;
}

// Reads what is there (waiting up to `ms`) and appends it to the input record.
bool readSome(int ms) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(STDIN_FILENO, &set);
    timeval wait = {ms / 1000, (ms % 1000) * 1000};
    if (::select(STDIN_FILENO + 1, &set, nullptr, nullptr, &wait) <= 0)
        return true;
    char buffer[4096];
    const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (got <= 0)
        return false;
    received += std::size_t(got);
    std::ofstream(home + "/input", std::ios::app | std::ios::binary).write(buffer, got);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    const char* codexHome = std::getenv("CODEX_HOME");
    if (!codexHome)
        return 90;
    home = codexHome;
    {
        std::ofstream args(home + "/argv", std::ios::binary);
        for (int i = 1; i < argc; ++i)
            args << argv[i] << '\n';
        std::ofstream env(home + "/env", std::ios::binary);
        for (char** entry = environ; *entry; ++entry)
            env << *entry << '\n';
        char folder[4096];
        std::ofstream(home + "/cwd") << (::getcwd(folder, sizeof folder) ? folder : "");
        std::ofstream(home + "/pid") << ::getpid();
    }
    std::ofstream(home + "/input", std::ios::binary); // empty until something arrives

    termios mode;
    if (::tcgetattr(STDIN_FILENO, &mode) == 0) {
        ::cfmakeraw(&mode);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &mode);
    }

    std::ifstream scenario(home + "/scenario");
    std::string line;
    while (std::getline(scenario, line)) {
        std::istringstream step(line);
        std::string word;
        step >> word;
        if (word == "paste") {
            step >> word;
            say(word == "on" ? "\x1b[?2004h" : "\x1b[?2004l");
        } else if (word == "prompt") {
            say("\r\n  \xe2\x80\xba Ask Codex to do anything\r\n");
        } else if (word == "print") {
            std::string rest;
            std::getline(step, rest);
            say(rest.substr(rest.empty() ? 0 : 1) + "\r\n");
        } else if (word == "bell") {
            int count = 0;
            step >> count;
            for (int i = 0; i < count; ++i)
                say("\a");
        } else if (word == "sleep") {
            int ms = 0;
            step >> ms;
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
            while (std::chrono::steady_clock::now() < until)
                readSome(10);
        } else if (word == "read") {
            std::size_t count = 0;
            step >> count;
            while (received < count)
                if (!readSome(50))
                    return 91;
        } else if (word == "exit") {
            int status = 0;
            step >> status;
            return status;
        }
    }
    while (readSome(1000)) {
    }
    return 0;
}
