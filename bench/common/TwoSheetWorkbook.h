/*
 * Callers build each worksheet's XML and the shared-string table as strings in memory and hand
 * them to WriteTwoSheetWorkbook. It adds the fixed package parts (content types, relationships,
 * the workbook with its two sheet names) around them and passes each part through AddEntry into
 * one libzip archive. Nothing reaches the disk until zip_close. The second cell format in kStyles
 * is the one that sheet cells with s="1" point at.
 */
#pragma once
// The package both workbook benchmarks generate: two worksheets with their shared
// strings and styles, every part deflated at level 6 as the application writes them.
// Sheet names and the parts' contents are the caller's; the rest is fixed here.
#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace bench {

// A style sheet of two cell formats: the default, and #,##0.00.
inline const std::string kStyles
    = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<styleSheet "
      "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><fonts "
      "count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts><fills "
      "count=\"2\"><fill><patternFill patternType=\"none\"/></fill><fill><patternFill "
      "patternType=\"gray125\"/></fill></fills><borders count=\"1\"><border><left/><right/>"
      "<top/><bottom/><diagonal/></border></borders><cellStyleXfs count=\"1\"><xf "
      "numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs><cellXfs "
      "count=\"2\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" "
      "xfId=\"0\"/><xf numFmtId=\"4\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" "
      "applyNumberFormat=\"1\"/></cellXfs></styleSheet>";

// zip_source_buffer with freep 0 neither copies nor frees `data`, and libzip reads it only when
// zip_close writes the archive, so each string passed here must stay alive until then.
// ZIP_FL_OVERWRITE makes a second part of the same name replace the first.
inline void AddEntry(zip_t* archive, const char* name, const std::string& data)
{
    zip_source_t* source = zip_source_buffer(archive, data.data(), data.size(), 0);
    const zip_int64_t index = zip_file_add(archive, name, source, ZIP_FL_OVERWRITE);
    zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_DEFLATE, 6);
}

// Writes the package to `path` (replacing it); exits with a message when it cannot.
inline void WriteTwoSheetWorkbook(const std::string& path, const std::string (&sheetNames)[2],
    const std::string (&sheets)[2], const std::string& sst, const std::string& styles)
{
    // Every part added below needs an Override or a Default here by its path, or a reader will not
    // know its type; the .rels and plain .xml defaults cover the two relationship parts.
    const std::string types
        = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<Types "
          "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default "
          "Extension=\"rels\" "
          "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/><Default "
          "Extension=\"xml\" ContentType=\"application/xml\"/><Override "
          "PartName=\"/xl/workbook.xml\" "
          "ContentType=\"application/"
          "vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
          "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
          "ContentType=\"application/"
          "vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
          "<Override PartName=\"/xl/worksheets/sheet2.xml\" "
          "ContentType=\"application/"
          "vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
          "<Override PartName=\"/xl/sharedStrings.xml\" "
          "ContentType=\"application/"
          "vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/>"
          "<Override PartName=\"/xl/styles.xml\" "
          "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/"
          "></Types>";
    // The package root points only at xl/workbook.xml; everything else is reached through the
    // workbook's own relationships.
    const std::string rels
        = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<Relationships "
          "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
          "Id=\"rId1\" "
          "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
          "officeDocument\" "
          "Target=\"xl/workbook.xml\"/></Relationships>";
    // sheetNames[0] is tied to rId1 and sheetNames[1] to rId2, and through workbookRels to
    // sheet1.xml and sheet2.xml, so the names and contents of sheets must come in the same order.
    const std::string workbook
        = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<workbook "
          "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
          "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>"
          "<sheet name=\""
        + sheetNames[0] + "\" sheetId=\"1\" r:id=\"rId1\"/><sheet name=\"" + sheetNames[1]
        + "\" sheetId=\"2\" r:id=\"rId2\"/></sheets></workbook>";
    // The Ids here must match the r:id values in workbook. Shared strings and styles need no entry
    // in workbook.xml and are found only by their relationship types.
    const std::string workbookRels
        = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<Relationships "
          "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
          "<Relationship Id=\"rId1\" "
          "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
          "Target=\"worksheets/sheet1.xml\"/>"
          "<Relationship Id=\"rId2\" "
          "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
          "Target=\"worksheets/sheet2.xml\"/>"
          "<Relationship Id=\"rId3\" "
          "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
          "sharedStrings\" "
          "Target=\"sharedStrings.xml\"/>"
          "<Relationship Id=\"rId4\" "
          "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
          "Target=\"styles.xml\"/></Relationships>";
    int error = 0;
    // ZIP_TRUNCATE empties an existing archive at `path`, so a benchmark rerun regenerates the
    // file rather than adding to it.
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
    // The parts go into the archive in the order of these calls, with the content types first.
    AddEntry(archive, "[Content_Types].xml", types);
    AddEntry(archive, "_rels/.rels", rels);
    AddEntry(archive, "xl/workbook.xml", workbook);
    AddEntry(archive, "xl/_rels/workbook.xml.rels", workbookRels);
    AddEntry(archive, "xl/worksheets/sheet1.xml", sheets[0]);
    AddEntry(archive, "xl/worksheets/sheet2.xml", sheets[1]);
    AddEntry(archive, "xl/sharedStrings.xml", sst);
    AddEntry(archive, "xl/styles.xml", styles);
    // Every part is deflated and written here, so a full disk or an unwritable folder shows up at
    // this point. exit(1) ends the whole benchmark, not just this call.
    if (zip_close(archive) != 0) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

} // namespace bench
