// Prints the page labels pdf.js gives a PDF's pages, as a JSON array (null
// when the PDF has none), as a viewer shows them.
console.log = () => {};
const pdfjs = require("pdfjs-dist/legacy/build/pdf.js");

async function main() {
  const doc = await pdfjs.getDocument({ url: process.argv[2], isEvalSupported: false, verbosity: 0 }).promise;
  process.stdout.write(JSON.stringify(await doc.getPageLabels()));
  await doc.destroy();
}

main().catch((e) => { process.stderr.write(String((e && e.message) || e) + "\n"); process.exit(1); });
