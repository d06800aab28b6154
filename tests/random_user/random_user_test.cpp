// Vistrel driven by a random user, in-process on the offscreen platform, on simulated boards
// (several sensors, with and without the faults ZIUSB_SIM offers, sometimes two boards). A seed
// chooses the boards and every action.
//
// What must always hold: no crash and no sanitizer report (the seed and the last actions are
// printed when the process dies); the window thread never away from its event loop for longer
// than kStallLimit (a watchdog thread measures it with heartbeat events, and prints the window
// thread's stack while it is away); every recording leaves a whole file, or a notice says why it
// left none; when the user reaches for File > Exit, the stream (played) expects the frame the
// simulated sensor sends (stream_size_check.h); File > Exit ends the program. A failure prints
// the seed and the last actions.
//
// The variables:
//   VISTREL_RANDOM_SEED     the seed (CTest runs a few fixed ones, each an entry of its own);
//   VISTREL_RANDOM_ACTIONS  how many actions come before File > Exit (150);
//   VISTREL_RANDOM_VERBOSE  set: every action, and where its input lands, as it happens;
//   VISTREL_RANDOM_KEEP     set: the run's folder in the temporary folder stays (recordings).
// A fixed seed with more actions: VISTREL_RANDOM_ACTIONS=400 ctest -R vistrel_random_user_594.
// Another seed (CTest's entries set their own), from the build folder, on one line:
//   QT_QPA_PLATFORM=offscreen ZIUSB_SIM_MODULE=$PWD/devlib/libzisim.so VISTREL_RANDOM_SEED=7
//   tests/random_user/vistrel_random_user_test
#include "action_log.h"
#include "board_plan.h"
#include "loop_watchdog.h"
#include "random_user.h"
#include "stream_size_check.h"
#include "window_thread_stack.h"

#include "image_app.h"
#include "main_frame.h"
#include "startup_wizard.h"

#include "sim/sim_board.h"
#include "testsupport/qt_number_convention.h"
#include "usbdrv/board_driver.h"

#include <QApplication>
#include <QtTest>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kDefaultSeed = 1;
constexpr int kDefaultActions = 150;
// About one control request's time-out (1 s) with room for the sanitizer build's slower code on
// a loaded machine: a window that waits out two requests in a row is over it.
constexpr auto kStallLimit = 2500ms;
// Gaps over this (a request's time-out waited out, or work of that length) are listed in the
// run's summary, faults or not.
constexpr auto kNotableGap = 1500ms;
// Away this long, the window thread is taken to hang: the run ends there with its report.
constexpr auto kHangLimit = 60s;
constexpr auto kHeartbeatInterval = 100ms;
// File > Exit: the window closes and the event loop returns within this; a hang past kExitHang
// ends the process with its report.
constexpr auto kExitLimit = 15s;
constexpr auto kExitHang = 90s;
constexpr size_t kActionsReported = 30;

// The offscreen platform says for every window that it cannot do what a window manager does; the
// rest goes where it went.
QtMessageHandler testMessages = nullptr;
void dropPlatformLimits(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtWarningMsg && text.startsWith(QLatin1String("This plugin does not support")))
        return;
    testMessages(type, context, text);
}

long long numberFromEnvironment(const char* name, long long fallback) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0')
        return fallback;
    return std::strtoll(value, nullptr, 0);
}

// The project's sensor descriptions, as ZIUSB_SIM names them from the working folder.
std::vector<std::string> sensorFiles() {
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(fs::path(ZI_SOURCE_DIR) / "sensor_data")) {
        if (entry.path().extension() == ".sdat")
            files.push_back("sensor_data/" + entry.path().filename().string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// The program's folder for one run: the descriptions and presets beside it as in an
// installation, a file that is no description for the open dialogs, and the run's settings.
class ScratchFolder {
public:
    explicit ScratchFolder(uint32_t seed) {
        previous_ = fs::current_path();
        path_ = fs::temp_directory_path() /
                ("vistrel_random_" + std::to_string(seed) + "_" + std::to_string(getpid()));
        fs::remove_all(path_);
        fs::create_directories(path_);
        // Copies: the user may save presets into the sensor's preset file, or worse.
        for (const char* data : {"sensor_data", "apps_data"})
            fs::copy(fs::path(ZI_SOURCE_DIR) / data, path_ / data, fs::copy_options::recursive);
        std::ofstream(path_ / "not_a_sensor.sdat") << "this is not a sensor description\n";
        fs::current_path(path_);
    }
    ~ScratchFolder() {
        std::error_code error;
        fs::current_path(previous_, error);
        if (std::getenv("VISTREL_RANDOM_KEEP") == nullptr)
            fs::remove_all(path_, error);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const fs::path& path() const { return path_; }

private:
    fs::path previous_;
    fs::path path_;
};

} // namespace

class RandomUserTest : public QObject {
    Q_OBJECT

private slots:
    void aRandomUserSession() {
        const auto seed =
            static_cast<uint32_t>(numberFromEnvironment("VISTREL_RANDOM_SEED", kDefaultSeed));
        const int actions =
            static_cast<int>(numberFromEnvironment("VISTREL_RANDOM_ACTIONS", kDefaultActions));
        std::mt19937 random(seed);
        ScratchFolder folder(seed);
        const randomuser::BoardPlan plan = randomuser::PlanBoards(random, sensorFiles());
        setenv("ZIUSB_SIM", plan.simulatedBoards.c_str(), 1);
        if (plan.framesPerSecond > 0)
            setenv("ZIUSB_SIM_FPS", std::to_string(plan.framesPerSecond).c_str(), 1);
        else
            unsetenv("ZIUSB_SIM_FPS");
        std::ofstream(folder.path() / "Vistrel.ini", std::ios::binary)
            << randomuser::SettingsFileText(plan);
        // The boards ZIUSB_SIM names, made here rather than in the simulator module, so that the
        // frame their sensors send can be compared with the program's at the end.
        std::string boardProblem;
        const std::shared_ptr<zi::sim::BoardSet> boards =
            zi::sim::BoardSet::fromSpec(plan.simulatedBoards, boardProblem);
        QVERIFY2(boards != nullptr, boardProblem.c_str());
        zi::usbdrv::setBackendOverride(boards);

        testMessages = qInstallMessageHandler(dropPlatformLimits);
        randomuser::ActionLog log(kActionsReported);
        const std::string replay =
            "seed " + std::to_string(seed) + " (VISTREL_RANDOM_SEED=" + std::to_string(seed) +
            " VISTREL_RANDOM_ACTIONS=" + std::to_string(actions) + "), " + plan.Describe();
        std::fprintf(stderr, "random user: %s\n", replay.c_str());
        randomuser::LoopWatchdog watchdog(
            {kNotableGap, kStallLimit, kHangLimit, kHeartbeatInterval}, log,
            [&log, replay] { return replay + "\nthe last actions:\n" + log.Recent(); });
        randomuser::InstallDeathReport([&log, &watchdog, replay] {
            return "\nrandom user: the program died; " + replay + "\n" + watchdog.StallsForCrash() +
                   "the last actions:\n" + log.RecentForCrash();
        });
        randomuser::RandomUser user(random, log, actions, folder.path());
        std::optional<Clock::time_point> exitChosenAt;
        zi::shell::CImageApp* program = nullptr;
        randomuser::StreamSizeCheck streamSize;
        user.exitChosen = [&] {
            if (program != nullptr)
                streamSize = randomuser::CheckStreamSize(*program, *boards);
            exitChosenAt = Clock::now();
            watchdog.ExpectExitWithin(kExitHang);
        };
        std::optional<Clock::duration> exitTook;
        bool started = false;
        bool windowClosed = false;
        {
            zi::shell::CImageApp app;
            program = &app;
            // The wizard is the user's too (offscreen it would not be shown at all).
            app.SetStartupWizardRunner([](zi::shell::CStartupWizard& wizard) {
                return wizard.exec() == QDialog::Accepted;
            });
            user.Start();
            const size_t startUp = log.Begin("start-up");
            started = app.InitInstance({});
            log.End(startUp);
            if (started) {
                user.ProgramLoopRunning();
                QApplication::exec();
                if (exitChosenAt)
                    exitTook = Clock::now() - *exitChosenAt;
                windowClosed = app.GetMainFrame() == nullptr || !app.GetMainFrame()->isVisible();
            }
            // No event loop runs from here on: nothing is measured.
            watchdog.ExitReturned();
            watchdog.Stop();
            user.ProgramLoopEnded();
            program = nullptr;
        }
        zi::usbdrv::setBackendOverride(nullptr);
        // The program put back the handler it found.
        qInstallMessageHandler(testMessages);

        QStringList failures;
        for (const randomuser::LoopWatchdog::Stall& stall : watchdog.Stalls()) {
            failures << QStringLiteral("the window thread was away from its event loop for %1 ms "
                                       "(the limit is %2 ms), in %3%4; the actions before:\n%5")
                            .arg(stall.gap.count())
                            .arg(kStallLimit.count())
                            .arg(QString::fromStdString(stall.action.empty() ? "start-up"
                                                                             : stall.action))
                            .arg(stall.stackPrinted ? " (its stack is printed above)" : "")
                            .arg(QString::fromStdString(stall.recent));
        }
        for (const std::string& fault : user.Faults())
            failures << QString::fromStdString(fault);
        for (const std::string& problem : user.Recordings().Problems(user.Notices()))
            failures << QString::fromStdString(problem);
        if (!streamSize.fault.empty())
            failures << QString::fromStdString(streamSize.fault);
        if (started && exitChosenAt) {
            if (!windowClosed)
                failures << QStringLiteral("File > Exit left the main window open");
            if (!exitTook || *exitTook > kExitLimit)
                failures << QStringLiteral("File > Exit took %1 ms to end the program (the "
                                           "limit is %2 ms)")
                                .arg(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         exitTook.value_or(Clock::duration::zero()))
                                         .count())
                                .arg(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         kExitLimit)
                                         .count());
        }

        std::fprintf(stderr,
                     "random user: %d actions, %s; the longest time away from the event loop "
                     "%lld ms; %zu recordings, which left %zu files; %zu notices\n",
                     user.ActionsDone(),
                     !started            ? "the program ended at start-up"
                     : user.ExitChosen() ? "then File > Exit"
                                         : "the program ended before File > Exit",
                     static_cast<long long>(watchdog.LongestGap().count()),
                     user.Recordings().Count(), user.Recordings().FilesLeft(),
                     user.Notices().size());
        if (!streamSize.note.empty())
            std::fprintf(stderr, "random user: at the end %s\n", streamSize.note.c_str());
        // The log goes with this function; a report at the process's end (leaks) names the seed.
        randomuser::InstallDeathReport(
            [replay] { return "\nrandom user: the program died; " + replay + "\n"; });
        for (const auto& [gap, action] : watchdog.NotableGaps())
            std::fprintf(stderr, "random user: %lld ms away from the event loop, in %s\n",
                         static_cast<long long>(gap.count()), action.c_str());
        if (!failures.isEmpty()) {
            const QString report =
                QStringLiteral("random user, %1:\n- %2\nthe last actions:\n%3")
                    .arg(QString::fromStdString(replay), failures.join(QStringLiteral("\n- ")),
                         QString::fromStdString(log.Recent()));
            QFAIL(qPrintable(report));
        }
        unsetenv("ZIUSB_SIM");
        unsetenv("ZIUSB_SIM_FPS");
    }
};

int main(int argc, char** argv) {
    // File dialogs as widgets the user can answer, whatever the platform offers.
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QApplication application(argc, argv);
    testsupport::AdoptProgramNumberConvention();
    RandomUserTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "random_user_test.moc"
