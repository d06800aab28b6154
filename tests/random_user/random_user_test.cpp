// Vistrel driven by a random user, in-process on the offscreen platform, on simulated boards
// (several sensors, with and without the faults ZIUSB_SIM offers, sometimes two boards). A seed
// chooses the boards and every action.
//
// What must always hold: no crash and no sanitizer report (the seed and the last actions are
// printed when the process dies); the window thread never waits longer than kWaitLimit while
// away from its event loop, nor stays away longer than kRunawayLimit whatever it does (a watchdog
// thread measures it with heartbeat events and looks at what the window thread does meanwhile:
// the machine's speed and load lengthen its work, not its waits; loop_watchdog.h); every
// recording leaves a whole file, or a notice says why it left none; when the user reaches for
// File > Exit, the stream (played) expects the frame the simulated sensor sends
// (stream_size_check.h); File > Exit ends the program without waiting longer than
// kExitWaitLimit. A failure prints the seed and the last actions.
//
// The variables:
//   VISTREL_RANDOM_SEED     the seed (CTest runs a few fixed ones, each an entry of its own);
//   VISTREL_RANDOM_ACTIONS  how many actions come before File > Exit (150); QtTest's time-out
//                           for the session grows with it (QTEST_FUNCTION_TIMEOUT, when set,
//                           wins);
//   VISTREL_RANDOM_VERBOSE  set: every action, and where its input lands, as it happens;
//   VISTREL_RANDOM_KEEP     set: the run's folder in the temporary folder stays (recordings).
// A fixed seed with more actions: VISTREL_RANDOM_ACTIONS=400 ctest -R vistrel_random_user_594
// (CTest's own time-out for the entry, 1200 s, then bounds it: --timeout does not raise it).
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
#include "image_view.h"
#include "main_frame.h"
#include "startup_wizard.h"

#include "sim/sim_board.h"
#include "testsupport/qt_number_convention.h"
#include "usbdrv/board_driver.h"

#include <QApplication>
#include <QtTest>

#include <algorithm>
#include <atomic>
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
// Waiting in system calls while away from the event loop: about two control requests'
// time-outs (1 s each) and a little more. A window that waits out more than two requests in a
// row does not answer the user, however fast the machine.
constexpr auto kWaitLimit = 2500ms;
// Absences or waits over this (a request's time-out waited out, or work of that length) are
// listed in the run's summary, faults or not.
constexpr auto kNotableGap = 1500ms;
// Away this long, whatever the window thread does, is a loop that does not end: far beyond what
// the slowest action takes on a loaded machine under the sanitizers.
constexpr auto kRunawayLimit = 30s;
// Away this long, the window thread is taken to hang: the run ends there with its report.
constexpr auto kHangLimit = 120s;
constexpr auto kHeartbeatInterval = 100ms;
// How often the watchdog looks at the window thread while a heartbeat is late.
constexpr auto kLookInterval = 10ms;
// File > Exit: from the choice to the event loop's return, the window thread waits no longer
// than this away from its loop (the workers' ends, a last request); a program still running
// kExitHang after the choice ends the process with its report.
constexpr auto kExitWaitLimit = 15s;
constexpr auto kExitHang = 120s;
// QtTest's time-out for the session: generous for the slowest action on a loaded machine under
// the sanitizers (an action takes well under a second there), with room for start and exit.
constexpr auto kSessionTimeoutPerAction = 5s;
constexpr auto kSessionTimeoutFloor = 600s;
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
        // The program's view while its event loop runs, for the watchdog's question from its own
        // thread: does the window thread wait for the program's workers now (a display command
        // not taken yet, the workers' end at a stop)?
        std::atomic<zi::shell::CImageView*> programView{nullptr};
        const auto waitsOnWorkers = [&programView] {
            zi::shell::CImageView* view = programView.load();
            return view != nullptr && (view->display().CommandPending() || !view->IsRunning());
        };
        randomuser::LoopWatchdog watchdog(
            {kNotableGap, kWaitLimit, kRunawayLimit, kHangLimit, kHeartbeatInterval, kLookInterval},
            log, [&log, replay] { return replay + "\nthe last actions:\n" + log.Recent(); },
            waitsOnWorkers);
        randomuser::InstallDeathReport([&log, &watchdog, replay] {
            return "\nrandom user: the program died; " + replay + "\n" + watchdog.StallsForCrash() +
                   "the last actions:\n" + log.RecentForCrash();
        });
        randomuser::RandomUser user(random, log, actions, folder.path());
        // When Exit was chosen, and how long the window thread had waited away from its loop by
        // then.
        struct ExitChoice {
            Clock::time_point at;
            std::chrono::milliseconds waitedBefore;
        };
        std::optional<ExitChoice> exitChoice;
        zi::shell::CImageApp* program = nullptr;
        randomuser::StreamSizeCheck streamSize;
        user.exitChosen = [&] {
            if (program != nullptr)
                streamSize = randomuser::CheckStreamSize(*program, *boards);
            exitChoice = ExitChoice{Clock::now(), watchdog.WaitedAway()};
            watchdog.ExpectExitWithin(kExitHang);
        };
        // From the choice of Exit to the event loop's return: all of it, and the waiting in it.
        std::optional<std::chrono::milliseconds> exitTook;
        std::optional<std::chrono::milliseconds> exitWaited;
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
                programView = zi::shell::GetView();
                QApplication::exec();
                if (exitChoice) {
                    exitTook = std::chrono::duration_cast<std::chrono::milliseconds>(
                        Clock::now() - exitChoice->at);
                    exitWaited = watchdog.WaitedAway() - exitChoice->waitedBefore;
                }
                windowClosed = app.GetMainFrame() == nullptr || !app.GetMainFrame()->isVisible();
            }
            // No event loop runs from here on: nothing is measured.
            watchdog.ExitReturned();
            watchdog.Stop();
            programView = nullptr;
            user.ProgramLoopEnded();
            program = nullptr;
        }
        zi::usbdrv::setBackendOverride(nullptr);
        // The program put back the handler it found.
        qInstallMessageHandler(testMessages);

        QStringList failures;
        const auto runawayMs = std::chrono::duration_cast<std::chrono::milliseconds>(kRunawayLimit);
        for (const randomuser::LoopWatchdog::Stall& stall : watchdog.Stalls()) {
            const QString over =
                stall.kind == randomuser::LoopWatchdog::Stall::Kind::Waiting
                    ? QStringLiteral("more waiting than the limit of %1 ms").arg(kWaitLimit.count())
                    : QStringLiteral("longer than a runaway loop's limit of %1 ms")
                          .arg(runawayMs.count());
            failures << QStringLiteral("the window thread was away from its event loop for %1, "
                                       "%2, in %3%4; the actions before:\n%5")
                            .arg(QString::fromStdString(stall.absence.Describe()), over,
                                 QString::fromStdString(stall.absence.action.empty()
                                                            ? "start-up"
                                                            : stall.absence.action),
                                 stall.stackPrinted
                                     ? QStringLiteral(" (its stack is printed above)")
                                     : QString(),
                                 QString::fromStdString(stall.recent));
        }
        for (const std::string& fault : user.Faults())
            failures << QString::fromStdString(fault);
        for (const std::string& problem : user.Recordings().Problems(user.Notices()))
            failures << QString::fromStdString(problem);
        if (!streamSize.fault.empty())
            failures << QString::fromStdString(streamSize.fault);
        if (started && exitChoice) {
            if (!windowClosed)
                failures << QStringLiteral("File > Exit left the main window open");
            if (exitTook && exitWaited && *exitWaited > kExitWaitLimit)
                failures << QStringLiteral("File > Exit took %1 ms to end the program, of which "
                                           "the window thread waited %2 ms away from its event "
                                           "loop (the limit is %3 ms)")
                                .arg(exitTook->count())
                                .arg(exitWaited->count())
                                .arg(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         kExitWaitLimit)
                                         .count());
        }

        std::fprintf(
            stderr,
            "random user: %d actions, %s; the longest time away from the event loop "
            "%lld ms, the most waiting in one %lld ms; Exit took %lld ms, of which the "
            "window thread waited %lld ms; %zu recordings, which left %zu files; "
            "%zu notices\n",
            user.ActionsDone(),
            !started            ? "the program ended at start-up"
            : user.ExitChosen() ? "then File > Exit"
                                : "the program ended before File > Exit",
            static_cast<long long>(watchdog.LongestGap().count()),
            static_cast<long long>(watchdog.LongestWait().count()),
            static_cast<long long>(exitTook.value_or(std::chrono::milliseconds(-1)).count()),
            static_cast<long long>(exitWaited.value_or(std::chrono::milliseconds(-1)).count()),
            user.Recordings().Count(), user.Recordings().FilesLeft(), user.Notices().size());
        if (!streamSize.note.empty())
            std::fprintf(stderr, "random user: at the end %s\n", streamSize.note.c_str());
        // The log goes with this function; a report at the process's end (leaks) names the seed.
        randomuser::InstallDeathReport(
            [replay] { return "\nrandom user: the program died; " + replay + "\n"; });
        for (const randomuser::LoopWatchdog::Absence& absence : watchdog.NotableAbsences())
            std::fprintf(stderr, "random user: away from the event loop %s, in %s\n",
                         absence.Describe().c_str(), absence.action.c_str());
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

namespace {

// The user's configuration folder for this process alone, set before Qt reads it: the file
// dialogs store their state in Qt's own settings file under a lock file, and the other test
// programs CTest runs beside this one do the same. A loaded machine keeps the lock in another
// process for seconds, and the window thread would wait out their slowness.
class ConfigurationFolder {
public:
    ConfigurationFolder() {
        path_ = fs::temp_directory_path() / ("vistrel_random_config_" + std::to_string(getpid()));
        fs::remove_all(path_);
        fs::create_directories(path_);
        setenv("XDG_CONFIG_HOME", path_.c_str(), 1);
    }
    ~ConfigurationFolder() {
        std::error_code error;
        fs::remove_all(path_, error);
    }
    ConfigurationFolder(const ConfigurationFolder&) = delete;
    ConfigurationFolder& operator=(const ConfigurationFolder&) = delete;

private:
    fs::path path_;
};

} // namespace

int main(int argc, char** argv) {
    const ConfigurationFolder configuration;
    // File dialogs as widgets the user can answer, whatever the platform offers.
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QApplication application(argc, argv);
    testsupport::AdoptProgramNumberConvention();
    // QtTest ends a test function after five minutes unless told otherwise; a long session runs
    // longer than that under the sanitizers. Read by QtTest when the function starts.
    if (!qEnvironmentVariableIsSet("QTEST_FUNCTION_TIMEOUT")) {
        const long long actions =
            std::max(0LL, numberFromEnvironment("VISTREL_RANDOM_ACTIONS", kDefaultActions));
        const auto timeout = std::max<std::chrono::milliseconds>(
            kSessionTimeoutFloor, kSessionTimeoutPerAction * actions);
        qputenv("QTEST_FUNCTION_TIMEOUT", QByteArray::number(qint64(timeout.count())));
    }
    RandomUserTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "random_user_test.moc"
