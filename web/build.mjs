// build.mjs: puts the page together from web/ and the npm package staged by js/build.sh: node web/build.mjs PACKAGE OUTPUT.
//
// The worker's script is the package's two modules and thumbnailer.js as one
// classic script, wrapped in a function to keep its names to itself, and
// handed to the page as a string in thumbnailer-bundle.js.
import { copyFileSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";

const [packageFolder, output] = process.argv.slice(2);
const here = new URL(".", import.meta.url).pathname;
const read = (path) => readFileSync(path, "utf8");

// Module syntax out: the one import of the inlined module, and each `export ` before a declaration.
function asScript(source, name) {
  const lines = source.split("\n");
  const kept = lines.filter((line) => !/^import \{ moduleBytes \} from "\.\/tessik32-wasm\.js";$/.test(line));
  if (name === "index.js" && kept.length !== lines.length - 1) throw new Error("index.js no longer imports tessik32-wasm.js as expected");
  const script = kept.map((line) => line.replace(/^export (?=(async )?(function|class|const) )/, "")).join("\n");
  if (/^\s*(import|export)\b/m.test(script)) throw new Error(`${name} has module syntax the page's build does not handle`);
  return script;
}

const worker = ["tessik32-wasm.js", "index.js"].map((name) => asScript(read(join(packageFolder, name)), name));
const source = `(() => {\n${worker.join("\n")}\n${read(join(here, "thumbnailer.js"))}\n})();\n`;
mkdirSync(output, { recursive: true });
writeFileSync(join(output, "thumbnailer-bundle.js"),
  "// thumbnailer-bundle.js: the worker's script as text, the tessik32 package included; made by the page's build.\n" +
  `const THUMBNAILER_SOURCE = ${JSON.stringify(source)};\n`);
for (const name of ["index.html", "page.js"]) copyFileSync(join(here, name), join(output, name));
copyFileSync(join(packageFolder, "LICENSE"), join(output, "LICENSE"));
