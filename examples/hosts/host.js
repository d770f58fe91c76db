// host.js: calls tessik32 from Node.js through koffi; both functions are cdecl.
// Run: node host.js LIBRARY EXPECTED... (the crop's four numbers, then the 5x3 shrunk pixels)
const koffi = require('koffi');
const lib = koffi.load(process.argv[2]); // 'tessik32.dll' on Windows, a path to libtessik32.so on Linux
const cropBitmapData = lib.func('int32_t __cdecl cropBitmapData(const uint32_t *pixels, uint32_t width, ' +
  'uint32_t height, _Out_ uint32_t *cropLeft, _Out_ uint32_t *cropTop, _Out_ uint32_t *cropWidth, ' +
  '_Out_ uint32_t *cropHeight)');
const resizeBitmapData = lib.func('int32_t __cdecl resizeBitmapData(_Inout_ uint32_t *pixels, ' +
  'uint32_t newWidth, uint32_t newHeight, uint32_t width, uint32_t height)');

const width = 12, height = 8, newWidth = 5, newHeight = 3;
const pixels = new Uint32Array(width * height); // a gradient framed by two lines of black
for (let y = 0; y < height; y++)
  for (let x = 0; x < width; x++) {
    const inside = x >= 2 && x < width - 2 && y >= 2 && y < height - 2;
    pixels[y * width + x] = (0xFF000000 | (inside ? (y * 30) << 8 | x * 20 : 0)) >>> 0;
  }
const rect = [[0], [0], [0], [0]];
if (cropBitmapData(pixels, width, height, ...rect) !== 1) throw new Error('crop refused');
if (resizeBitmapData(pixels, newWidth, newHeight, width, height) !== 1) throw new Error('resize refused');
const shrunk = []; // the result sits in the top-left corner, still at the old stride
for (let y = 0; y < newHeight; y++) shrunk.push(...pixels.slice(y * width, y * width + newWidth));

const got = [...rect.map(value => value[0]), ...shrunk].join(' ');
const expected = process.argv.slice(3).join(' ');
console.log(`crop ${rect.map(value => value[0]).join(' ')}; shrunk ${shrunk.length} pixels`);
if (got !== expected) { console.log(`differs from the C API:\n  got      ${got}\n  expected ${expected}`); process.exit(1); }
console.log('same as the C API');
