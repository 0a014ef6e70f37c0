#pragma once
// The print job as the window runs it: one at a time, the window answering meanwhile, with a
// progress that offers to cancel it.

#include <memory>

class QPrinter;
class QWidget;
namespace orvalen {
class DictionaryText;
}

class TPrintJob {
  public:
    // Whether a job is running: handing the pages to the print service runs the event loop,
    // so the print command can come again before the job ends.
    bool Running() const { return running_; }
    // Prints the text on the printer, between pages handling what is pending (the window
    // repaints and answers), the progress over parent; throws what PrintText throws.
    void Run(QWidget* parent, const std::shared_ptr<const orvalen::DictionaryText>& text,
             QPrinter& printer);

  private:
    bool running_ = false;
};
