#pragma once
// Printing of the text pane's content.

class DDTextPane;
class QPrinter;

// Prints the pane's whole text as one job in the pane's font, on the printer's printable area;
// a line longer than the page's width goes on over the following rows. Throws
// std::runtime_error when the printer cannot be opened.
void PrintText(const DDTextPane& pane, QPrinter& printer);
