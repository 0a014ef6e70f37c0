#pragma once
// Printing of the text pane's content.

#include <functional>
#include <memory>

namespace orvalen {
class DictionaryText;
}

class QPrinter;

// Called before each page is printed, with its number from 1 and the number of pages; false
// cancels the job.
using PageProgress = std::function<bool(int page, int pages)>;

// Prints the whole text (nothing for none) as one job in the pane's own font, "Courier New" at
// 9 points whatever the zoom, on the printer's whole printable area, with no margins of its
// own; a line longer than the page's width goes on over the following rows. The job holds the
// text itself, so the window may load another file while it runs. False when progress
// cancelled the job: then nothing reaches the printer. Throws std::runtime_error when the
// printer cannot be opened or fails.
bool PrintText(const std::shared_ptr<const orvalen::DictionaryText>& text, QPrinter& printer,
               const PageProgress& progress = {});
