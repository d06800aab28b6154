// The view's colour-pipe engine as the presets reach it. Header-only, so the Qt-free core does
// not link the image pipeline; include it where the engine is known.
#pragma once

#include "shell/preset_interpreter.h"

#include "imaging/color_pipe.h"

namespace zi::shell {

// STATE lines set parameters by name; saves write every named parameter the engine hands
// out (ids 2 to 175).
inline PresetStates PresetStatesFor(CColorPipe& pipe) {
    PresetStates states;
    states.setByName = [&pipe](const std::string& name, int value) {
        return pipe.SetParamByName(name, value);
    };
    states.forEach = [&pipe](const std::function<void(const std::string&, int)>& write) {
        pipe.WriteStates(
            [&write](const std::string&, int id, int value) {
                // A parameter without a name of its own could not be read back.
                const std::string name = CColorPipe::StateNameFromId(id);
                if (CColorPipe::StateIdFromName(name) == id)
                    write(name, value);
            },
            std::string());
    };
    return states;
}

} // namespace zi::shell
