// run_wasi.mjs: runs a WebAssembly command module built for wasm32-wasi under Node's WASI, with its arguments; exits with its status.
// Usage: node run_wasi.mjs PROGRAM.wasm [ARGUMENTS...]. A trap (an abort in the program) ends Node with an error.
import { readFile } from 'node:fs/promises';
import process from 'node:process';
import { WASI } from 'node:wasi';

const [file, ...args] = process.argv.slice(2);
const wasi = new WASI({ version: 'preview1', args: [file, ...args], env: {}, returnOnExit: true });
const module = await WebAssembly.compile(await readFile(file));
const instance = await WebAssembly.instantiate(module, wasi.getImportObject());
process.exitCode = wasi.start(instance);
