// Type identifiers that the graphics cells and their sources both name (one definition for
// the files of the folder, which may share a unit).
#pragma once

inline constexpr const char* kPDFUTI = "com.adobe.pdf";
