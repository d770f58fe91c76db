// Host.cs: calls tessik32 from C# (Mono or .NET); both functions are cdecl, sizes are uint.
// Run: mono Host.exe EXPECTED... (the crop's four numbers, then the 5x3 shrunk pixels)
using System;
using System.Linq;
using System.Runtime.InteropServices;

static class Host {
    // "tessik32" finds tessik32.dll on Windows and libtessik32.so on Linux.
    [DllImport("tessik32", CallingConvention = CallingConvention.Cdecl)]
    static extern int cropBitmapData(uint[] pixels, uint width, uint height,
        out uint cropLeft, out uint cropTop, out uint cropWidth, out uint cropHeight);
    [DllImport("tessik32", CallingConvention = CallingConvention.Cdecl)]
    static extern int resizeBitmapData(uint[] pixels, uint newWidth, uint newHeight, uint width, uint height);

    static int Main(string[] expected) {
        const uint width = 12, height = 8, newWidth = 5, newHeight = 3;
        var pixels = new uint[width * height]; // a gradient framed by two lines of black
        for (uint y = 0; y < height; y++)
            for (uint x = 0; x < width; x++) {
                bool inside = x >= 2 && x < width - 2 && y >= 2 && y < height - 2;
                pixels[y * width + x] = 0xFF000000u | (inside ? (y * 30) << 8 | x * 20 : 0u);
            }
        if (cropBitmapData(pixels, width, height, out uint left, out uint top, out uint w, out uint h) != 1 ||
            resizeBitmapData(pixels, newWidth, newHeight, width, height) != 1) throw new Exception("refused");
        // The result sits in the top-left corner, still at the old stride.
        var shrunk = Enumerable.Range(0, (int)(newWidth * newHeight)).Select(i => pixels[i / newWidth * width + i % newWidth]);
        string got = string.Join(" ", new[] { left, top, w, h }.Concat(shrunk));
        Console.WriteLine($"crop {left} {top} {w} {h}; shrunk {newWidth * newHeight} pixels");
        if (got != string.Join(" ", expected)) { Console.WriteLine($"differs from the C API:\n  got      {got}\n  expected {string.Join(" ", expected)}"); return 1; }
        Console.WriteLine("same as the C API");
        return 0;
    }
}
