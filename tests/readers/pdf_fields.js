// Prints the form field widgets pdf.js finds in a PDF, one line each, as
// its viewer's annotation layer takes them: "page<TAB>read-only<TAB>name",
// read-only being 1 or 0 (the format of tests/poppler_fields.cpp).
// pdf.js warns through console.log (a missing optional canvas module): keep it off our output.
console.log = () => {};
const pdfjs = require("pdfjs-dist/legacy/build/pdf.js");

async function main() {
  const doc = await pdfjs.getDocument({ url: process.argv[2], isEvalSupported: false, verbosity: 0 }).promise;
  for (let n = 1; n <= doc.numPages; ++n) {
    const page = await doc.getPage(n);
    for (const a of await page.getAnnotations())
      if (a.subtype === "Widget") process.stdout.write(`${n}\t${a.readOnly ? 1 : 0}\t${a.fieldName}\n`);
  }
  await doc.destroy();
}

main().catch((e) => { process.stderr.write(String((e && e.message) || e) + "\n"); process.exit(1); });
