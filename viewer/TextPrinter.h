#pragma once
// Printing of the text pane's content.

#include <functional>

class DDTextPane;
class QPrinter;

// Called before each page is printed, with its number from 1 and the number of pages; false
// cancels the job.
using PageProgress = std::function<bool(int page, int pages)>;

// Prints the pane's whole text as one job in the pane's font, on the printer's whole printable
// area, with no margins of its own; a line longer than the page's width goes on over the
// following rows. False when progress cancelled the job, which is then aborted. Throws
// std::runtime_error when the printer cannot be opened.
bool PrintText(const DDTextPane& pane, QPrinter& printer, const PageProgress& progress = {});
