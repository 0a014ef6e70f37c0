#pragma once
// The file that a print job is written to before the spooler gets it. Qt's CUPS engine cannot
// abort a job: it writes the pages to a temporary file and hands that file to CUPS when the
// painter ends, cancelled or not. Taking the file away first leaves CUPS nothing to print (it
// cancels the job it had opened for it). Elsewhere the engine aborts by itself, and this does
// nothing.

#include <string>
#include <vector>

class PrintJobFile {
  public:
    // Notes the files this process has open now, before the job begins.
    PrintJobFile();
    // After the job began: notes the regular files it opened.
    void FindOpened() const;
    // Removes those files, so that the end of the job hands nothing over.
    void Discard() const;

  private:
    std::vector<std::string> before_;
    mutable std::vector<std::string> opened_;
};
