// Vistrel on a real X display that its test then takes away: it records (an AVI or a raw
// sequence) on a simulated ZI-S110, says so on the ready pipe once five frames are in, and runs
// its event loop until the broken connection ends the process.
//   display_loss_child <work folder> <video format> <ready descriptor>
#include "image_app.h"
#include "image_view.h"
#include "number_convention.h"
#include "startup_wizard.h"

#include "shell/video_recorder.h"

#include "test_doubles.h"

#include "sim/sim_board.h"
#include "usbdrv/board_driver.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

using namespace zi::shell;

int main(int argc, char** argv) {
    if (argc != 4)
        return 2;
    const std::string folder = argv[1];
    const uint32_t format = static_cast<uint32_t>(std::atoi(argv[2]));
    const int readyFd = std::atoi(argv[3]);
    if (::chdir(folder.c_str()) != 0)
        return 2;
    std::string error;
    const std::shared_ptr<zi::sim::BoardSet> boards = zi::sim::BoardSet::fromSpec(
        std::string("0=KOTA2:") + ZI_SOURCE_DIR + "/sensor_data/ZI-S110.sdat", error);
    if (!boards) {
        std::fprintf(stderr, "simulated board: %s\n", error.c_str());
        return 2;
    }
    zi::usbdrv::setBackendOverride(boards);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);

    QApplication application(argc, argv);
    UseCNumberConvention();
    CImageApp app;
    app.SetPrompt(std::make_unique<shelltest::ScriptedPrompt>());
    app.SetStartupWizardRunner([](CStartupWizard&) { return false; }); // nobody answers it
    if (!app.InitInstance({}))
        return 3;
    CImageView* view = GetView();
    CStillCapture* capture = view->stillCapture();
    capture->settings.videoFormat = format;
    capture->settings.videoBaseName =
        folder + "/lost" + (format == kVideoFormatRawSequence ? ".raw" : ".avi");
    capture->settings.videoIncrement = false;
    view->StartStreaming();
    view->RecordVideo();
    if (!view->recording())
        return 3;
    QTimer watch;
    bool told = false;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!told && view->display().recorder.recordedFrames.load() >= 5) {
            told = true;
            [[maybe_unused]] const ssize_t written = ::write(readyFd, "R", 1);
        }
    });
    watch.start(10);
    QApplication::exec();
    return 4; // the loop ended otherwise than by the display's loss
}
