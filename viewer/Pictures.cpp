#include "Pictures.h"

#include <QIconEngine>
#include <QString>
#include <string>
#include <utility>

#include "model/dd_entry.h"

namespace {

class SameWhenSelectedEngine : public QIconEngine {
  public:
    explicit SameWhenSelectedEngine(QIcon icon) : icon_(std::move(icon)) {}
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
               QIcon::State state) override {
        icon_.paint(painter, rect, Qt::AlignCenter, Unselected(mode), state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return icon_.actualSize(size, Unselected(mode), state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return icon_.pixmap(size, Unselected(mode), state);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state,
                         qreal scale) override {
        return icon_.pixmap(size, scale, Unselected(mode), state);
    }
    QIconEngine* clone() const override { return new SameWhenSelectedEngine(icon_); }

  private:
    static QIcon::Mode Unselected(QIcon::Mode mode) {
        return mode == QIcon::Selected ? QIcon::Normal : mode;
    }
    QIcon icon_;
};

}  // namespace

QIcon Picture(const char* path) {
    return QIcon(QString::fromLatin1(path));
}

std::vector<QIcon> TreePictures() {
    std::vector<QIcon> pictures;
    for (const char* name : orvalen::kTreePictureNames) {
        const std::string path = ":/tree/" + std::string(name) + ".svg";
        pictures.emplace_back(new SameWhenSelectedEngine(Picture(path.c_str())));
    }
    return pictures;
}
