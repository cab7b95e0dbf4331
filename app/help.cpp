/*
 * Shows three pages of usage text when the command line asks for them, and writes the title for a
 * run that goes on. The pages are tables of items that show_page passes one by one to write_item,
 * so wording can change without touching the drawing code. Colour and cursor shape outlast a
 * write, so code that changes them reads the old value first and puts it back.
 */
#include "app/help.h"

namespace voskarin {
namespace {

// One write of a help page; a warning is written in light red.
struct help_item {
    const char* text;
    // The default lets a table row give its text alone; a row that passes true is drawn in the
    // warning colour.
    bool warning = false;
};

// Stands as the last item of each page, so it is on screen when show_page starts to wait.
inline constexpr const char continue_prompt[] = "\n\n<Hit ENTER to continue>\n";

inline constexpr help_item page_1[] = {
    {"VOSKARIN V1.5 Searches all drives and subdirectories for\n"},
    {"              files that have a suffix of .TMP and/or\n"},
    {"              optionally, all the files in the directories\n"},
    {"              pointed to by the TMP and TEMP environment\n"},
    {"              variables. As these files are found they\n"},
    {"              are deleted regardless of attribute flags.\n"},
    {continue_prompt},
};

inline constexpr help_item page_2[] = {
    {"Usage: VOSKARIN [-dp] [-envdel] [-onceaday] [drive:] [drive:] [drive:] etc..\n"},
    {"\n -DP        Use this *optional* switch if you want VOSKARIN to\n"},
    {"            print the directories it is searching to the screen.\n"},
    {"\n -ENVDEL    Use this *optional* switch to delete ALL files(*.*), not\n"},
    {"            just(.TMP) files in the directories pointed to by the\n"},
    {"            environment variables TMP and TEMP.\n"},
    {"            *BE CAREFUL WITH THE -ENVDEL SWITCH...READ DOC FILE FIRST*\n", true},
    {"\n -ONCEADAY  Use this *optional* switch if you wish to have VOSKARIN only\n"},
    {"            run once in a 24 hour period.\n"},
    {"\n DRIVE:     You may specify from 1 to 26 drive letters on the\n"},
    {"            command line.\n"},
    {"\n\nUSAGE EXAMPLE:\n"},
    {"VOSKARIN -dp -envdel C: D: E: G: F:\n"},
    {continue_prompt},
};

inline constexpr help_item page_3[] = {
    {"VOSKARIN will *not* run if Windows is found to be running.\n"},
    {"This is because Windows creates some temporary files at run time and\n"},
    {"deleting them while Windows is active could be a problem...\n"},
    {continue_prompt},
};

inline constexpr const char title[] = "\n\n               VOSKARIN V1.5\n";

void write_item(text_screen& screen, const help_item& item) {
    if (!item.warning) {
        screen.write(item.text);
        return;
    }
    // Without the restore, the -ONCEADAY lines that follow the warning on page 2 would be light
    // red too.
    const uint8_t saved_colour = screen.get_colour();
    screen.set_colour(colour_light_red);
    screen.write(item.text);
    screen.set_colour(saved_colour);
}

// Each page on a cleared screen, then a wait for a key.
template <size_t item_count>
void show_page(run_state& run, const help_item (&page)[item_count]) {
    run.system.screen.clear();
    // The array comes in by reference with its length in the type, so a row added to a page needs
    // no count changed; page_3 gives four passes.
    for (const help_item& item : page) write_item(run.system.screen, item);
    // The character is dropped, so its value cannot skip a page or leave the help.
    run.system.out.read_char();
}

}  // namespace

bool help_is_asked(int argument_count, char** arguments) {
    // The count includes the program's name, so 1 means no arguments; this test must precede the
    // read of arguments[1].
    if (argument_count == 1) return true;
    const char* first = arguments[1];
    // An empty argument stops at its terminator without reading first[1], and a lone "/" compares
    // the terminator with '?' and fails.
    return first[0] == '?' || (first[0] == '/' && first[1] == '?');
}

bool show_help_if_asked(run_state& run, int argument_count, char** arguments) {
    if (!help_is_asked(argument_count, arguments)) return false;
    show_page(run, page_1);
    show_page(run, page_2);
    show_page(run, page_3);
    // Takes the third page off the screen before the run ends.
    run.system.screen.clear();
    return true;
}

void show_title(run_state& run) {
    text_screen& screen = run.system.screen;
    const uint16_t saved_shape = screen.get_cursor_shape();
    screen.set_cursor_shape(cursor_hidden);
    const uint8_t saved_colour = screen.get_colour();
    screen.set_colour(colour_bright_white);
    screen.write(title);
    screen.set_colour(saved_colour);
    screen.set_cursor_shape(saved_shape);
}

}  // namespace voskarin
