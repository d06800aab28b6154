// For programs that link the device library (nothing here is exported by libzidlib.so): the
// sources it speaks under through the reporting channel (report/report.h). A refused sensor
// description has a source of its own, so a program that opens cameras can tell it from what
// the boards say and show it as the reason the open failed.
#ifndef ZIDLIB_REPORT_SOURCES_H
#define ZIDLIB_REPORT_SOURCES_H

namespace zi {

// The boards and the library itself.
inline constexpr char kLibraryReportSource[] = "zidlib";
// One refused description a line: the file, the line where the fault sits, what is wrong and
// the result code, for example "sensor_data/ZI-S110.sdat: line 41: ... (result 4)".
inline constexpr char kDescriptionReportSource[] = "zidlib sensor description";
// A board that answered none of the reads that identify its sensor while a folder of
// descriptions was searched: the board, its device name and the request that went unanswered,
// for example "The board Zephal Imaging KOTA2 (ZIusb-0) did not answer: ...".
inline constexpr char kSilentBoardReportSource[] = "zidlib board";

} // namespace zi

#endif // ZIDLIB_REPORT_SOURCES_H
