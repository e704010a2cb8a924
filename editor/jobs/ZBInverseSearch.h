// The editor's answer to the previewer's inverse search: the DVI names the document (or the
// source file beside it, opened when needed), the request's source file and lines pick the file
// and the lines, and the document shows the best rough match of the request's text.
#pragma once

#include <cstdint>

class AEDesc;
class PlistDict;
class ZBJobDocument;
class ZBTeXFindSpec;

// The find request of scripting arguments ("inDvi" a path or a file URL of an existing file);
// false when the request cannot be used. A document that has to be opened first answers true
// and searches once it has opened.
bool handleFindRoughly(uint32_t callerSign, const PlistDict& arguments);

// The search in the document or, when the request names another source file, in that file's
// document (opened first when needed).
bool findRoughlyInSource(ZBJobDocument* document, const class ZBFileRef& dvi, ZBTeXFindSpec& spec);

// The scripting arguments of an inverse-search event (class zLvn, id 'FndR'), with the
// sender's signature (0 when unknown). Texts the previewer leaves out because they are empty
// count as empty texts.
PlistDict findArgumentsOfInverseSearch(const AEDesc& event, uint32_t* callerSign);
