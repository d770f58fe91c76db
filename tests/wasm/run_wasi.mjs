// run_wasi.mjs: runs a WebAssembly command module built for wasm32-wasi under Node's WASI, with its arguments; exits with its status.
// Usage: node --experimental-wasi-unstable-preview1 run_wasi.mjs PROGRAM.wasm [ARGUMENTS...] (Node 18 needs the flag,
// later ones accept it). A trap (an abort in the program) ends Node with an error.
import { readFile } from 'node:fs/promises';
import process from 'node:process';
import { WASI } from 'node:wasi';

const [file, ...args] = process.argv.slice(2);
const wasi = new WASI({ version: 'preview1', args: [file, ...args], env: {}, returnOnExit: true });
const module = await WebAssembly.compile(await readFile(file));
const instance = await WebAssembly.instantiate(module, { wasi_snapshot_preview1: wasi.wasiImport });
process.exitCode = wasi.start(instance);
