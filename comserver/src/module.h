// The server module: its usage count (live objects and server locks), its file path, and the
// type information every object's IDispatch serves.
#pragma once

#include <string>

#include "com/typelib.h"

namespace zidlibcom {

void moduleLock();
void moduleUnlock();
long moduleUsage();

// The full path of this module's file.
std::string modulePath();

// The type information of one interface of the library: from the registered type library,
// loaded once; from the module's own tables when the library is not registered.
HRESULT moduleTypeInfo(REFIID iid, ITypeInfo** info);

// The type-library tables (type_library.cpp).
const zicom::tlb::Library& typeLibraryTables();

} // namespace zidlibcom
