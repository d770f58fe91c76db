// help.cpp: the command's help texts and its one option table; the lists of formats in them come from the registry.
#include "cli/help.h"

#include "formats/registry.h"

namespace tessik32_tool {
namespace {

// Printed as laid out here, without wrap(). manual_page.cpp splits usage() at blank lines and
// keeps a paragraph unfilled only if it starts with "usage:" or two spaces, so those starts and
// the blank line between the two blocks matter. The last blank line parts the list from the
// wrapped paragraph that usage() puts after it.
const char kUsageCommands[] =
    "usage: tessik32 COMMAND ARGUMENTS\n"
    "\n"
    "  crop IMAGE [-o FILE]               print the rectangle left after trimming uniform lines\n"
    "  resize IMAGE WIDTHxHEIGHT OUT      shrink the whole picture to WIDTHxHEIGHT\n"
    "  thumb IMAGE SIZE OUT               shrink to fit the box, trimming borders if asked\n"
    "  thumb -s SIZE [-o PATTERN] IMAGE...   the same for many pictures at once\n"
    "\n";

// Holds no newlines, because usage() joins it to the sentence about formats and wraps the two as
// one paragraph. Adjacent literals are glued together as they stand, so each piece needs its own
// space at the joint.
const char kUsageOutputs[] =
    "Every command takes the output as -o FILE or --output FILE too, and - is "
    "standard output. An output that is one of the inputs (by any name or link) is refused before any work. A "
    "symbolic link is followed and its target replaced; a FIFO or a device is written straight into; a file is "
    "replaced only once the new one is complete, keeping its permissions, and a file you may not write is left "
    "alone. In a shared folder such as /tmp (sticky and writable by all), another user's link, FIFO or device is "
    "refused. SIGINT and SIGTERM leave no temporary file (exit status 130, 143). Put -- before names that start with -. 'tessik32 COMMAND --help' tells more about a command, "
    "'tessik32 --version' prints the version.";

// manualPage() moves the paragraph that starts with "Exit status" into a section of its own, so
// those words must stay first and a blank line must come before them.
const char kUsageExit[] =
    "\n"
    "Exit status: 0 on success, 1 when a file cannot be read, is not a valid picture\n"
    "or cannot be written, 2 for a mistake in the command line.\n";

// The formats read, as the help lists them: "a PNG (the first frame of an
// animated one), a JPEG (RGB, grey, CMYK or YCCK), ...".
std::string inputsHelp() {
  std::vector<std::string> inputs;
  for (const Format &format : formats()) {
    // A row without a decoder cannot be an input, so it is left out of this list.
    if (format.decode == nullptr) {
      continue;
    }
    std::string details = format.inputDetail;
    if (format.capabilities.firstFrame) {
      // The semicolon is added only after an earlier detail: a detail "X" gives "(X; the first
      // frame of an animated one)", and an empty one gives no stray separator.
      details += std::string(details.empty() ? "" : "; ") + "the first frame of an animated one";
    }
    // The article goes by the first letter, and only capitals match: a name such as AVIF gets
    // "an", JPEG gets "a".
    const bool vowel = std::string("AEIOU").find(format.name[0]) != std::string::npos;
    inputs.push_back(std::string(vowel ? "an " : "a ") + format.name + (details.empty() ? "" : " (" + details + ")"));
  }
  return listOf(inputs);
}

}  // namespace

std::string usage() {
  // Names, extensions and the default format are asked for at each call, so a change to the
  // registry shows here without an edit. The text must end in a space, since kUsageOutputs follows
  // directly.
  const std::string formatsParagraph = "IMAGE is " + inputsHelp() + " picture, or - for standard input. Every command "
                                       "writes " + writableNames() + " as the output's name says (" +
                                       writableExtensions() + ", in any case; " + defaultOutputFormat().name +
                                       " for a name without an extension), or as --format says. ";
  // Only the middle part is wrapped, to 79 columns, because the length of its lists is not known
  // beforehand. The parts around it already have their line breaks.
  return kUsageCommands + wrap(formatsParagraph + kUsageOutputs, 79) + kUsageExit;
}

namespace {

// The options are not described one by one here: parse() prints optionsHelp() straight after this
// text, and the closing blank line keeps the two apart.
const char kCropHelp[] =
    "usage: tessik32 crop IMAGE [-o FILE | --output FILE]\n"
    "\n"
    "Prints LEFT TOP WIDTH HEIGHT, the rectangle left after trimming bands of\n"
    "identical columns and rows (alpha included) from the picture's edges. Every\n"
    "fully transparent pixel counts as the same colour, whatever colour bytes it\n"
    "hides. Each band keeps its innermost line, and rows are trimmed only while\n"
    "the rectangle is taller than three quarters of its width. With -o, also\n"
    "writes that rectangle of the picture (not to standard output, where the\n"
    "rectangle is printed).\n"
    "\n";

// Both usage lines stand in one paragraph, which lets the manual page keep them together unfilled.
// The size described here is read with SizeForm::kOpenSide and thumb's with SizeForm::kBox, so the
// two texts need not agree on the forms of SIZE.
const char kResizeHelp[] =
    "usage: tessik32 resize IMAGE WIDTHxHEIGHT OUT\n"
    "       tessik32 resize IMAGE WIDTHxHEIGHT -o OUT\n"
    "\n"
    "Shrinks the picture to WIDTHxHEIGHT with a Lanczos3 filter, or the one\n"
    "--filter names. Each side must be at least 1 and at most the picture's;\n"
    "give one side only (200x or x200) to keep the aspect ratio. Alpha is\n"
    "averaged like the colours, and colour is weighted by alpha, so fully\n"
    "transparent pixels lend no colour to their neighbours. A picture that is\n"
    "opaque everywhere stays opaque, and a PNG of it is RGB. The colours stay as\n"
    "stored, and the input's colour profile goes into the output.\n"
    "\n";

// The thumb text is cut into three constants so that thumbHelp() can put sentences built from the
// registry between them. Defaults such as the threshold of 10 are written by hand, here and again
// in kOptionTable, so a changed default needs both edited.
const char kThumbHelpShrink[] =
    "usage: tessik32 thumb IMAGE SIZE OUT [OPTIONS]\n"
    "       tessik32 thumb IMAGE SIZE -o OUT [OPTIONS]\n"
    "       tessik32 thumb -s SIZE [-o PATTERN] [OPTIONS] IMAGE...\n"
    "\n"
    "Shrinks the whole picture to the largest size that fits in the box with its\n"
    "aspect ratio kept, each side rounded to the nearest pixel and at least 1. A\n"
    "picture that already fits keeps its size: nothing is enlarged. SIZE is\n"
    "WIDTHxHEIGHT, or one side: 200x (200 wide), x200 (200 high), 200 (a 200x200\n"
    "box). With --fit cover the picture fills the box instead, and what sticks out\n"
    "is cropped: --position says which part is kept. The shrink is a Lanczos3\n"
    "filter unless --filter says otherwise, and alpha is averaged as 'tessik32\n"
    "resize' does.\n"
    "\n"
    "Nothing is trimmed unless asked. With --trim, borders go first: the rows and\n"
    "columns at the four edges whose every pixel is within the threshold (10 of\n"
    "255 in each of R, G, B and A unless --threshold says otherwise; 0 for the exact\n"
    "colour) of the top-left pixel's colour, such as the black bands around a\n"
    "video still or the white margin of a scan. A picture that is all border is\n"
    "kept whole. --trim=lines trims as 'tessik32 crop' does instead.\n"
    "\n"
    "A JPEG is decoded at the largest of the decoder's own reductions (1/2, 1/4,\n"
    "1/8) that still leaves at least twice the thumbnail's width and height (twice\n"
    "the box's with --trim),\n"
    "which is much faster and takes far less memory; the pixel limit counts the\n"
    "pixels decoded, so a JPEG too large to decode whole still makes a thumbnail.\n"
    "The result is close to the full-size one, not the same: sharp edges may land\n"
    "a fraction of a pixel apart.\n"
    "\n";

const char kThumbHelpColour[] =
    "A picture with a colour profile (Display P3, Adobe RGB, a CMYK press\n"
    "profile, ...) is converted to sRGB and written without a profile, unless\n"
    "--keep-profile is given. A profile that cannot be used gives a warning,\n"
    "and the colours are taken as sRGB.\n"
    "\n";

// The %s is meant to be read by the user. It prints as it is because parse() writes the help with
// fputs; as a printf format it would be taken for a conversion.
const char kThumbHelpBatch[] =
    "With -s, every IMAGE gets a thumbnail, named by PATTERN, in which %s stands\n"
    "for the input's file name without its folder and extension (for example\n"
    "-o 'thumbs/%s.jpg'). Without -o, each goes beside its input as tn_NAME.jpg.\n"
    "The batch runs on every core, goes on past a file that fails (one line on\n"
    "standard error each; the exit status is then 1), and is refused before any\n"
    "work if two inputs would write one output or an output is any input. On a\n"
    "terminal, standard error shows how many are done and failed, the pictures\n"
    "per second and the time left, unless -q is given.\n"
    "\n";

// The names of the formats whose row says yes, as a list.
std::string namesWhere(bool (*says)(const Format &format)) {
  // The predicate is a plain function pointer, so a lambda passed in cannot capture anything.
  // Names keep the order of formats().
  std::vector<std::string> names;
  for (const Format &format : formats()) {
    if (says(format)) {
      names.push_back(format.name);
    }
  }
  return listOf(names);
}

std::string thumbHelp() {
  // The decoder is tested as well as the flag, because the sentence is about inputs: a format that
  // is only written must not be named.
  const std::string turned = namesWhere([](const Format &format) {
    return format.decode != nullptr && format.capabilities.exifOrientation;
  });
  // Here the encoder is what counts, as the sentence is about outputs: a format without alpha that
  // is only read stays out.
  const std::string withoutAlpha = namesWhere([](const Format &format) {
    return format.encode != nullptr && !format.capabilities.alpha;
  });
  // The constants bring their own closing blank line, while the wrapped sentences do not carry one
  // in their text, hence the "\n" added after each wrap().
  return kThumbHelpShrink +
         wrap("A picture whose EXIF data says it is to be shown turned or mirrored (" + turned + ") is turned first.",
              79) +
         "\n" + kThumbHelpColour +
         wrap("The output's name chooses its format (see 'tessik32 --help'). " + withoutAlpha +
                  " has no alpha: transparent parts are shown over white.",
              79) +
         "\n" + kThumbHelpBatch;
}

// Which commands take an option: a bit per command.
constexpr unsigned bit(Command command) { return 1u << static_cast<unsigned>(command); }
// The bits follow the order of the enumerators: crop is 1, resize 2 and thumb 4, so a row can name
// several commands with |.
constexpr unsigned kCrop = bit(Command::kCrop), kResize = bit(Command::kResize), kThumb = bit(Command::kThumb);
// All three bits, 7. Crop belongs here because it writes a picture when given -o; main.cpp refuses
// the format, quality and subsampling options when it is not.
constexpr unsigned kWriting = kCrop | kResize | kThumb;

// Pairs an option with the set of commands that accept it, so an option shared by several commands
// is described once.
struct TableRow {
  unsigned commands;
  CommandOption option;
};

// Row order is the order in the help and the manual page. Each option gives its long name, its
// letter (0 for none), whether it takes a value, the placeholder and the help. main.cpp looks
// options up by these long names, so a rename must be made there too. The manual page turns a
// newline in a help text into a space.
const TableRow kOptionTable[] = {
    {kWriting,
     {"output", 'o', OptionValue::kRequired, "OUT", "the output file (PATTERN in a batch); - is standard output"}},
    {kThumb, {"size", 's', OptionValue::kRequired, "SIZE", "the box, for a batch"}},
    {kThumb, {"jobs", 'j', OptionValue::kRequired, "N", "pictures made at once in a batch (default: every core)"}},
    {kThumb, {"quiet", 'q', OptionValue::kNone, "", "no progress line for a batch on a terminal"}},
    {kThumb,
     {"memory", 0, OptionValue::kRequired, "SIZE",
      "memory the pictures made at once in a batch may take\ntogether, as 800M or 4G (default: half of the machine's)"}},
    {kThumb, {"trim", 0, OptionValue::kOptional, "RULE", "trim before shrinking: borders (the default RULE) or lines"}},
    {kThumb,
     {"threshold", 0, OptionValue::kRequired, "N", "how far, 0 to 255, a border's pixels may be from its colour (10)"}},
    {kThumb,
     {"exact", 0, OptionValue::kNone, "",
      "decode a JPEG at full size: for an opaque picture\nwithout an orientation tag, exactly the pixels of\n"
      "shrinking the whole decoded picture"}},
    {kThumb, {"no-rotate", 0, OptionValue::kNone, "", "keep the stored orientation, ignoring the EXIF tag"}},
    {kThumb,
     {"keep-profile", 0, OptionValue::kNone, "",
      "keep the stored colours and write the input's colour\nprofile into the output, rather than converting to sRGB"}},
    {kThumb,
     {"fit", 0, OptionValue::kRequired, "HOW",
      "contain (the default): the whole picture inside the box;\ncover: fill the box, cropping what sticks out"}},
    {kThumb,
     {"position", 0, OptionValue::kRequired, "WHERE",
      "with --fit cover, the part kept: centre (the default),\ntop, bottom, left, right, top-left, top-right,\n"
      "bottom-left, bottom-right; entropy (the most detail) or\nattention (saturated colour, skin, edges)"}},
    {kResize | kThumb,
     {"filter", 0, OptionValue::kRequired, "NAME",
      "the shrink's filter: lanczos3 (the default), cubic,\nlinear, box, or library for the library's own"}},
    {kResize | kThumb,
     {"linear", 0, OptionValue::kNone, "", "average in linear light rather than on the stored\nsRGB values"}},
    {kWriting, {"format", 0, OptionValue::kRequired, "FORMAT", nullptr}},
    {kWriting, {"quality", 0, OptionValue::kRequired, "N", "JPEG, WebP and AVIF quality, 1 to 100 (default 85)"}},
    {kWriting,
     {"subsampling", 0, OptionValue::kRequired, "444|420",
      "a JPEG's chroma: at every pixel (444, the default), or\nat one in four (420), smaller, blurring coloured edges"}},
};

}  // namespace

std::vector<CommandOption> optionsOf(Command command) {
  // --format's help lists the formats written.
  static const std::string formatHelp = writableWords() + ", whatever the output's name";
  std::vector<CommandOption> options;
  for (const TableRow &row : kOptionTable) {
    // For resize the bit is 2: a row for resize and thumb has 6, and 6 & 2 is 2, so it is taken.
    // For crop, 6 & 1 is 0 and the row is skipped.
    if ((row.commands & bit(command)) != 0) {
      options.push_back(row.option);
      // A null help marks the row whose text can only be built at run time. Just the copy in the
      // result is filled in, as the table is const. The string is static because the option keeps
      // a bare pointer to it, which a local string would leave dangling once the function
      // returned.
      if (options.back().help == nullptr) {
        options.back().help = formatHelp.c_str();
      }
    }
  }
  return options;
}

std::string commandHelp(Command command) {
  // There is no default, so a compiler that warns about unhandled enumerators can point here when
  // a command is added. Until it has a case of its own, a new command would get thumb's text.
  switch (command) {
    case Command::kCrop:
      return kCropHelp;
    case Command::kResize:
      return kResizeHelp;
    case Command::kThumb:
      break;
  }
  return thumbHelp();
}

const char *commandName(Command command) {
  // run() compares the typed word with its own literals, so a command renamed here must be renamed
  // there too. As in commandHelp(), a value without a case ends up as thumb.
  switch (command) {
    case Command::kCrop:
      return "crop";
    case Command::kResize:
      return "resize";
    case Command::kThumb:
      break;
  }
  return "thumb";
}

}  // namespace tessik32_tool
