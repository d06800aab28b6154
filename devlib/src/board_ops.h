// The seven board operations (raw vendor requests and the three board memories).
#ifndef ZI_BOARD_OPS_H
#define ZI_BOARD_OPS_H

#include "zidlib.h"

namespace zi {

void installBoardOperations(_zi_camera_t* cam);

} // namespace zi

#endif // ZI_BOARD_OPS_H
