// The program's single document: it owns the camera session (the camera chosen from the boards
// the device library opened, with the register watch list that belongs to it) and the roads by
// which every sensor register is read and written. Qt-free: questions go through ShellPrompt,
// posts through MessageSink, and streaming through the DocumentHost that the view provides.
// User-interface thread only.
#pragma once

#include "shell/document_services.h"
#include "shell/register_watch_list.h"
#include "shell/unanswered_board.h"

#include "sensorctl/read_gate.h"

#include "zidlib.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

struct zi_regList_t;

namespace zi::shell {

class CIniSettings;
class MessageSink;
class ShellPrompt;

// The folders a new document looks for sensor descriptions in, in this order.
inline constexpr const char* kSensorDataFolders[] = {"sensor_data", ".", "../../sensor_data"};

class CImageDoc {
public:
    struct Services {
        CameraLibrary& library;
        RegisterChangeHook& hook;
        ShellPrompt& prompt;
        CIniSettings& settings;
        MessageSink& sink;
    };

    explicit CImageDoc(const Services& services);
    ~CImageDoc();
    CImageDoc(const CImageDoc&) = delete;
    CImageDoc& operator=(const CImageDoc&) = delete;

    // The view and frame; null returns to a host that does nothing.
    void SetHost(DocumentHost* host);
    DocumentHost& Host() { return host_ ? *host_ : defaultHost_; }

    // A new document: the sensor-data folders in turn, then a file the user picks.
    bool OnNewDocument();
    // A *.sdat file from the File menu or the command line; a session that is open is torn
    // down first and the new one set up in its place.
    bool OnOpenDocument(const std::string& path);
    // Stops everything and closes every board.
    void CloseCamera();

    bool OpenCamera(const std::string& sensorData);
    bool UpdateTitle();

    _zi_camera_t* GetCamera() const;
    MessageSink& GetMessageSink() { return services_.sink; }
    CIniSettings& GetSettings() { return services_.settings; }
    // The warning dialog (message id, kind) with its suppress flag; true for Yes / OK.
    bool Ask(unsigned kind, unsigned messageId) { return ask(kind, messageId); }
    void Tell(unsigned kind, unsigned messageId) { tell(kind, messageId); }
    // A message of the program's own that needs no answer (ShellPrompt::showNotice).
    void Notify(const std::string& text, const std::string& title = {});
    // A question of the program's own (Yes and No); true for Yes.
    bool AskQuestion(const std::string& text);
    // Why the last attempt to open a camera failed, in words for the user ("No evaluation
    // board was found."); empty after a success.
    const std::string& OpenProblem() const { return openProblem_; }
    // Whether that problem was already shown to the user.
    bool OpenProblemTold() const { return openProblemTold_; }

    // The current session's watch list; null without a session.
    RegisterWatchList* GetWatchList();
    const std::string& GetTitle() const { return title_; }

    // A register request the board leaves unanswered until the driver's time-out: the board
    // does not answer. Reads and writes then skip the board for kUnansweredBoardPause
    // (they fail at once), so the window waits on one time-out, not on one for every register;
    // one notice names the board and the register, once for one silence of the board.
    // Every request of the window thread (WindowGate), the register-change hook's and the
    // streaming threads' follow the same rule (GetUnansweredBoard).
    static constexpr std::chrono::seconds kUnansweredBoardPause = UnansweredBoard::kPause;
    // How long the end of a session waits, after a stop that gave up, for the stream's workers
    // to leave the board requests they are in; the boards close only once they have let go.
    static constexpr std::chrono::seconds kStreamWorkersEndWait{60};
    // What the pause is measured with; tests set their own.
    std::function<std::chrono::steady_clock::time_point()> pauseClock = [] {
        return std::chrono::steady_clock::now();
    };
    // The session's rule for a board that does not answer, for the threads that read through it.
    UnansweredBoard& GetUnansweredBoard() { return unanswered_; }
    // Whether register traffic skips the board now: it did not answer, and the one notice said
    // so. A value that could not be read then is no failure of its own to tell.
    bool BoardSkipped() { return unanswered_.Skipping(); }
    // The window thread's gate: the document's own reads and writes go through it, and it stands
    // on the thread that made the document for the document's life, so every register request
    // made on that thread through the sensor control layer (pages, view, dialogs) or through
    // sensorctl::GatedRead / GatedWrite (peek and poke, presets, reports) follows the rule.
    sensorctl::ReadGate& WindowGate() { return windowGate_; }

    // One register, optionally with the register cache on for the read. A failed read warns
    // (message 61221; not while the board does not answer, see above) and gives nullopt; only
    // values really read reach the watchers.
    std::optional<uint16_t> ReadRegisterValue(const zi_reg_t* reg, bool cacheBracket);
    // The value the register last had as far as this session knows: the last read of it through
    // the document that reached the board (or its cache), or the last write the board took.
    // nullopt when none. What the window shows while the board is skipped.
    std::optional<uint16_t> LastKnownValue(const zi_reg_t* reg) const;
    // A value the board took outside the document's road (the display thread's write-back), by
    // the register's address space and address.
    void KnowRegisterValue(uint8_t space, uint8_t address, uint16_t value);
    // As ReadRegisterValue, 0 for a failed read.
    uint16_t ReadRegister(const zi_reg_t* reg, bool cacheBracket);
    // The full write road: warnings and confirmations, the hook's check pass, holds, the
    // write, the apply pass and the watchers. False when the user declined, the write failed
    // or there is no camera.
    bool WriteRegister(zi_reg_t* reg, uint16_t value);

    // An operation that writes many registers (a preset section): a write the board refuses
    // asks "Continue anyway?" once, and the answer stands for the rest of the operation, so a
    // board that is gone costs one question, not one per line. Brackets nest; the outermost
    // decides.
    class RegisterWriteBatch {
    public:
        explicit RegisterWriteBatch(CImageDoc& document) : document_(document) {
            ++document_.writeBatchDepth_;
        }
        ~RegisterWriteBatch() {
            if (--document_.writeBatchDepth_ == 0)
                document_.batchWriteErrorAnswer_.reset();
        }
        RegisterWriteBatch(const RegisterWriteBatch&) = delete;
        RegisterWriteBatch& operator=(const RegisterWriteBatch&) = delete;

    private:
        CImageDoc& document_;
    };

    // The field's value shifted down to bit 0; nullopt when a name is unknown or the read
    // failed.
    std::optional<uint16_t> ReadBitfieldValue(std::string_view regName,
                                              std::string_view bitfieldName);
    uint16_t ReadBitfield(std::string_view regName, std::string_view bitfieldName);
    // Read-modify-write of one field. Refused (false, nothing written) for a value that does
    // not fit the field, a zero field mask, or when the register could not be read.
    bool WriteBitfield(zi_reg_t* reg, const zi_bitfield_t* bitfield, uint16_t value);
    bool WriteBitfieldByName(std::string_view regName, std::string_view bitfieldName,
                             uint16_t value);
    // By name, for the pages' callbacks: an unknown name reads 0 and is not written.
    uint16_t ReadRegisterByName(std::string_view regName, bool cacheBracket);
    bool WriteRegisterByName(std::string_view regName, uint16_t value);

    // Writes every entry in order; true when every entry was written.
    bool ApplyRegisterList(const zi_regList_t* list);
    // Reads every register of the description and notifies the watchers.
    void ReadAllRegisters();
    // Marks the registers and bitfields the hook calls unsupported (rw 2), once per session.
    void CheckAllRegisters();
    // After the board may have been reset (the machine slept): the register cache is forgotten,
    // every register is read from the board again and the hook follows each value as at the
    // session's start, so the frame format is the board's again (the stream rebuilds its
    // buffers at its next start). False when no read reached the board; nothing is told then
    // beyond what the rule for a board that does not answer says.
    bool ReadFormatAgain();
    // What asking the sensor for the frame it sends found (ReadSensorFormat).
    enum class SensorFormatRead {
        Read,       // the sensor record now holds the frame the sensor's registers give
        Unanswered, // the board did not answer (or is skipped): its notice says so
        NoFrame,    // the registers were read, but give no frame the program can take
    };
    // Takes the frame size and format from the registers the sensor holds now (the register
    // cache forgotten first), as the sensor control layer decodes them as a whole. The caller
    // keeps the stream stopped meanwhile.
    SensorFormatRead ReadSensorFormat();
    bool HasAddressSpaces() const;

    // Held by every register read and write of the document, so a read-modify-write is never
    // interleaved with the display thread's write-back (which only tries it and waits for the
    // next frame when it is busy, so it never waits for this thread).
    std::recursive_mutex& RegisterRoadLock() { return registerRoad_; }

    // The sensor's preset file: "-DEV." -> ".", "sensor_data" -> "apps_data", ".sdat" (any
    // case) -> ".ini". nullopt when that leaves the path as it was, so a description is never
    // taken for its own preset file.
    static std::optional<std::string> FindSensorFiles(std::string_view sensorDataPath);

private:
    class Session;

    void endSession(SessionEnd reason);
    void dropSession();
    bool ask(unsigned kind, unsigned messageId, std::string_view lead = {});
    void tell(unsigned kind, unsigned messageId);
    // After a write the board refused: whether to go on (asked once a write batch).
    bool continueAfterRefusedWrite();
    // A register read without warning or notification.
    std::optional<uint16_t> readQuietly(const zi_reg_t* reg, bool cacheBracket);
    // Reads a register from the sensor, tells its watchers and lets the hook follow it from its
    // default, as the session set-up does; false when it could not be read.
    bool FollowFromSensor(_zi_camera_t* camera, zi_reg_t& reg);

    Services services_;
    DocumentHost defaultHost_;
    DocumentHost* host_ = nullptr;
    std::unique_ptr<Session> session_;
    std::string title_;
    std::string openProblem_;
    // The last zi_OpenCameras found no board at all.
    bool noBoard_ = false;
    // Why the last zi_OpenCameras refused a sensor description (file, line, fault); empty
    // when it refused none.
    std::string descriptionProblem_;
    // The board that answered none of the last zi_OpenCameras' identification reads, with the
    // request it left unanswered; empty when it answered.
    std::string silentBoard_;
    // openProblem_ was already shown as one of the device library's messages.
    bool openProblemTold_ = false;
    UnansweredBoard unanswered_{[this] { return pauseClock(); }};
    UnansweredBoardGate windowGate_{unanswered_, [this](const std::string& text) { Notify(text); }};
    sensorctl::StandingReadGate windowGateStands_{windowGate_};
    // The last failed read did not reach a board that does not answer: the notice covers it.
    bool lastReadUnanswered_ = false;
    // RegisterWriteBatch: how many are open, and the answer to the first refused write in them.
    int writeBatchDepth_ = 0;
    std::optional<bool> batchWriteErrorAnswer_;
    // Recursive: WriteRegister holds it while ReadRegisterValue's readQuietly takes it again for
    // the old value, and WriteBitfield holds it across its read and WriteRegister.
    std::recursive_mutex registerRoad_;
};

} // namespace zi::shell
