// Prints the inputs pdf.js draws from a PDF's XFA form (enableXfa, as
// Firefox renders it), one line each: "page<TAB>read-only<TAB>name<TAB>value",
// read-only being 1 when the input or a box around it is marked read-only,
// disabled or not interactive. Prints nothing for a form pdf.js does not
// draw from its XFA.
console.log = () => {};
const path = require("path");
const pdfjs = require("pdfjs-dist/legacy/build/pdf.js");

const lockedClasses = new Set(["xfaReadOnly", "xfaDisabled", "xfaNonInteractive"]);

function walk(node, page, name, locked, out) {
  if (!node || typeof node !== "object") return;
  const attributes = node.attributes || {};
  const classes = [].concat(attributes.class || []);
  const isLocked = locked || classes.some((c) => lockedClasses.has(c));
  const fieldName = attributes.xfaName || name;
  if (["input", "textarea", "select"].includes(node.name)) {
    const readOnly = isLocked || !!attributes.readOnly || !!attributes.disabled;
    const value = attributes.type === "checkbox" || attributes.type === "radio" ? String(!!attributes.checked) : attributes.value ?? node.value ?? "";
    out.push(`${page}\t${readOnly ? 1 : 0}\t${fieldName}\t${value}`);
  }
  for (const child of node.children || []) walk(child, page, fieldName, isLocked, out);
}

async function main() {
  const doc = await pdfjs.getDocument({
    url: process.argv[2],
    enableXfa: true,
    standardFontDataUrl: path.join(__dirname, "node_modules/pdfjs-dist/standard_fonts/"),
    isEvalSupported: false,
    verbosity: 0,
  }).promise;
  const out = [];
  if (doc.isPureXfa) {
    for (let n = 1; n <= doc.numPages; ++n) {
      const page = await doc.getPage(n);
      walk(await page.getXfa(), n, "", false, out);
    }
  }
  process.stdout.write(out.map((l) => l + "\n").join(""));
  await doc.destroy();
}

main().catch((e) => { process.stderr.write(String((e && e.message) || e) + "\n"); process.exit(1); });
