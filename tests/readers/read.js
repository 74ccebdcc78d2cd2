// Prints, as JSON, the cell values two npm readers find in each workbook
// given: {"file": {"sheetjs": {sheet: [[row, col, value]...]}, "exceljs": {...}}}.
// A reader that cannot open a file gives {"error": message} for it.
const XLSX = require("xlsx");
const ExcelJS = require("exceljs");

function plain(value) {
  if (value instanceof Date) return value.toISOString();
  if (value && typeof value === "object") {
    if ("result" in value) return plain(value.result);      // a formula's cached value
    if ("richText" in value) return value.richText.map((r) => r.text).join("");
    if ("text" in value) return value.text;                 // a hyperlink
    if ("error" in value) return value.error;
    return JSON.stringify(value);
  }
  return value;
}

function sheetjs(file) {
  const book = XLSX.readFile(file, { cellFormula: false, cellHTML: false });
  const sheets = {};
  for (const name of book.SheetNames) {
    const sheet = book.Sheets[name];
    const cells = [];
    for (const ref of Object.keys(sheet).sort()) {
      if (ref.startsWith("!")) continue;
      const at = XLSX.utils.decode_cell(ref);
      cells.push([at.r, at.c, plain(sheet[ref].v)]);
    }
    sheets[name] = cells;
  }
  return sheets;
}

async function exceljs(file) {
  const book = new ExcelJS.Workbook();
  await book.xlsx.readFile(file);
  const sheets = {};
  book.eachSheet((sheet) => {
    const cells = [];
    sheet.eachRow({ includeEmpty: false }, (row, r) => {
      row.eachCell({ includeEmpty: false }, (cell, c) => cells.push([r - 1, c - 1, plain(cell.value)]));
    });
    sheets[sheet.name] = cells;
  });
  return sheets;
}

async function main() {
  const out = {};
  for (const file of process.argv.slice(2)) {
    out[file] = {};
    try { out[file].sheetjs = sheetjs(file); } catch (e) { out[file].sheetjs = { error: String(e.message || e) }; }
    try { out[file].exceljs = await exceljs(file); } catch (e) { out[file].exceljs = { error: String(e.message || e) }; }
  }
  process.stdout.write(JSON.stringify(out));
}

main();
