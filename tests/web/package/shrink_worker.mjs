// shrink_worker.mjs: a worker thread that imports the package as any module would and shrinks the picture it is given.
import { parentPort, workerData } from "node:worker_threads";

import { Bitmap } from "tessik32";

const { pixels, width, height, newWidth, newHeight } = workerData;
const bitmap = Bitmap.from(new Uint8Array(pixels), width, height);
parentPort.postMessage(bitmap.resize(newWidth, newHeight).toImageData().data);
