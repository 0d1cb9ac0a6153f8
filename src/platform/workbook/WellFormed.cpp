#include "platform/workbook/WellFormed.h"

#include <expat.h>

#include <algorithm>
#include <memory>

namespace tavrello::workbook {

namespace {

struct ParserFree {
    void operator()(XML_Parser p) const { XML_ParserFree(p); }
};

void XMLCALL RefuseDoctype(void* parser, const XML_Char*, const XML_Char*, const XML_Char*, int)
{
    XML_StopParser(static_cast<XML_Parser>(parser), XML_FALSE);
}

} // namespace

std::optional<std::string> CheckWellFormed(std::string_view bytes)
{
    std::unique_ptr<XML_ParserStruct, ParserFree> owner(XML_ParserCreateNS(nullptr, '\x01'));
    XML_Parser parser = owner.get();
    if (!parser)
        return std::string("there is not enough memory to check it");
    // The parts of a workbook hold no document type declaration; one is refused
    // here as the reader refuses it, before any entity could be defined.
    XML_SetUserData(parser, parser);
    XML_SetStartDoctypeDeclHandler(parser, RefuseDoctype);
    XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
    // Expat copies each piece into a buffer of its own: a small piece keeps that small.
    constexpr std::size_t kChunk = std::size_t(1) << 18;
    std::size_t at = 0;
    XML_Status status = XML_STATUS_OK;
    do {
        const std::size_t n = std::min(kChunk, bytes.size() - at);
        const bool last = at + n == bytes.size();
        status = XML_Parse(parser, bytes.data() + at, int(n), last ? XML_TRUE : XML_FALSE);
        at += n;
        if (last)
            break;
    } while (status == XML_STATUS_OK);
    if (status == XML_STATUS_OK)
        return std::nullopt;
    const XML_Error error = XML_GetErrorCode(parser);
    const std::string where = "line " + std::to_string(XML_GetCurrentLineNumber(parser))
        + ", column " + std::to_string(XML_GetCurrentColumnNumber(parser) + 1) + ": ";
    if (error == XML_ERROR_ABORTED)
        return where + "a document type declaration";
    return where + XML_ErrorString(error);
}

} // namespace tavrello::workbook
