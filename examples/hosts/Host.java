// Host.java: calls tessik32 from Java through JNA; both functions are cdecl, JNA's default for a Library.
// Run: java -cp jna.jar:. Host LIBRARY EXPECTED... (the crop's four numbers, then the 5x3 shrunk pixels)
import com.sun.jna.Library;
import com.sun.jna.Native;
import com.sun.jna.ptr.IntByReference;

public class Host {
    // Java has no unsigned int: uint32_t travels as int with the same bits.
    public interface Tessik32 extends Library {
        int cropBitmapData(int[] pixels, int width, int height, IntByReference cropLeft,
                           IntByReference cropTop, IntByReference cropWidth, IntByReference cropHeight);
        int resizeBitmapData(int[] pixels, int newWidth, int newHeight, int width, int height);
    }

    public static void main(String[] args) {
        Tessik32 lib = Native.load(args[0], Tessik32.class); // "tessik32" or a path to the module
        final int width = 12, height = 8, newWidth = 5, newHeight = 3;
        int[] pixels = new int[width * height]; // a gradient framed by two lines of black
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++) {
                boolean inside = x >= 2 && x < width - 2 && y >= 2 && y < height - 2;
                pixels[y * width + x] = 0xFF000000 | (inside ? (y * 30) << 8 | x * 20 : 0);
            }
        IntByReference left = new IntByReference(), top = new IntByReference(),
                       w = new IntByReference(), h = new IntByReference();
        if (lib.cropBitmapData(pixels, width, height, left, top, w, h) != 1
                || lib.resizeBitmapData(pixels, newWidth, newHeight, width, height) != 1) throw new IllegalStateException("refused");
        StringBuilder got = new StringBuilder(left.getValue() + " " + top.getValue() + " " + w.getValue() + " " + h.getValue());
        for (int y = 0; y < newHeight; y++) // the result sits in the top-left corner, still at the old stride
            for (int x = 0; x < newWidth; x++) got.append(' ').append(Integer.toUnsignedString(pixels[y * width + x]));
        String expected = String.join(" ", java.util.Arrays.copyOfRange(args, 1, args.length));
        System.out.printf("crop %d %d %d %d; shrunk %d pixels%n", left.getValue(), top.getValue(), w.getValue(), h.getValue(), newWidth * newHeight);
        if (!got.toString().equals(expected)) {
            System.out.printf("differs from the C API:%n  got      %s%n  expected %s%n", got, expected);
            System.exit(1);
        }
        System.out.println("same as the C API");
    }
}
