// zi-usb-emulate: a program that knows only libzidlib.so, started through the launcher with
// ZIUSB_SIM set to nonsense, finds the emulated boards through libusb.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace zi::test {
namespace {

// The status stays -1 when the pipe or the spawn fails, or when the program ends by a signal. No
// test expects -1, so such a run can't pass for a real exit status.
struct ProgramRun {
    int status = -1;
    std::string output; // standard output and error together
};

// Runs `arguments` without the preload this test process runs under.
ProgramRun run(std::vector<std::string> arguments) {
    // The names are compared with their "=", 11 and 10 characters long, so a variable that merely
    // starts with the same letters is kept.
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (std::strncmp(*entry, "LD_PRELOAD=", 11) != 0 &&
            std::strncmp(*entry, "ZIUSB_SIM=", 10) != 0) {
            environment.emplace_back(*entry);
        }
    }
    environment.emplace_back("ZIUSB_SIM=not a board list"); // the launcher unsets it
    // These pointers lead into the strings of `arguments` and `environment`. Both vectors must
    // stay unchanged until posix_spawn returns, since growing one could move its strings. Each
    // array ends in a null pointer, as exec requires.
    std::vector<char*> argv, envp;
    for (std::string& a : arguments) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    for (std::string& e : environment) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);

    int pipeEnds[2];
    ProgramRun result;
    if (::pipe(pipeEnds) != 0) {
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 2);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    pid_t pid = 0;
    // The first argument is used as a path as it stands: posix_spawn, unlike posix_spawnp, does
    // not search PATH.
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    char chunk[4096];
    ssize_t got = 0;
    // The output is drained before the wait, because a program that fills the pipe would block
    // while this process waited for it. End of file comes only once no write end is open, so the
    // parent's own copy has to be closed first.
    while ((got = ::read(pipeEnds[0], chunk, sizeof chunk)) > 0) {
        result.output.append(chunk, static_cast<std::size_t>(got));
    }
    ::close(pipeEnds[0]);
    int status = 0;
    if (spawned == 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
        result.status = WEXITSTATUS(status);
    }
    return result;
}

const std::string kSensorData = std::string(ZI_SOURCE_DIR) + "/sensor_data";

TEST(UsbEmulateLauncher, RunsAProgramAgainstEmulatedBoards) {
    // The board list is one argument with its entries joined by ";", and "--" separates it from
    // the program and that program's own arguments.
    const ProgramRun result = run({ZI_USB_EMULATE_PATH,
                                   "0=KOTA2:" + kSensorData + "/ZI-S110.sdat;" +
                                       "1=Tundra:" + kSensorData + "/ZI-S108SOC.sdat",
                                   "--", ZI_EMULATED_CLIENT_PATH, kSensorData});
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("cameras 2"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("ZIusb-0 USB 2.0 ZI-S110 grab 0"), std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find("ZIusb-1 USB 2.0 ZI-S108SOC grab 0"), std::string::npos)
        << result.output;
}

TEST(UsbEmulateLauncher, RefusesABadBoardListAndPassesTheExitStatusOn) {
    const ProgramRun bad =
        run({ZI_USB_EMULATE_PATH, "0=KOTA9:" + kSensorData + "/ZI-S110.sdat", "--", "/bin/true"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.output.find("bad entry"), std::string::npos) << bad.output;

    // Here the "--" is left out, so the launcher answers with its usage text before the missing
    // x.sdat could matter.
    const ProgramRun usage = run({ZI_USB_EMULATE_PATH, "0=KOTA2:x.sdat", "/bin/true"});
    EXPECT_EQ(usage.status, 2);
    EXPECT_NE(usage.output.find("usage"), std::string::npos) << usage.output;

    // 7 differs from the launcher's own error status 2, so it can only come from the shell.
    const ProgramRun exits = run({ZI_USB_EMULATE_PATH, "0=KOTA2:" + kSensorData + "/ZI-S110.sdat",
                                  "--", "/bin/sh", "-c", "exit 7"});
    EXPECT_EQ(exits.status, 7) << exits.output;
}

} // namespace
} // namespace zi::test
