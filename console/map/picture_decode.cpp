#include "console/map/picture_decode.h"

#include <QImageReader>
#include <QMetaObject>
#include <QThreadPool>
#include <cstdio>

namespace lark {

namespace {
// Largest picture decoded, in MiB: a hostile file must not take the memory.
constexpr int kPictureAllocationLimitMb = 128;
}  // namespace

QImage ReadPictureFile(const std::string& path) {
  QImageReader reader(QString::fromStdString(path));
  const QSize size = reader.size();  // from the header, when the format tells it
  if (size.width() > kMaxPictureSide || size.height() > kMaxPictureSide) {
    std::fprintf(stderr, "Larkview: the picture %s is %d x %d pixels, more than %d x %d: not drawn\n",
                 path.c_str(), size.width(), size.height(), kMaxPictureSide, kMaxPictureSide);
    return {};
  }
  QImage img = reader.read();
  if (img.width() > kMaxPictureSide || img.height() > kMaxPictureSide) {
    std::fprintf(stderr, "Larkview: the picture %s is %d x %d pixels, more than %d x %d: not drawn\n",
                 path.c_str(), img.width(), img.height(), kMaxPictureSide, kMaxPictureSide);
    return {};
  }
  return img;
}

PictureDecode::PictureDecode(const std::string& path, std::function<void(QImage)> done)
    : shared_(std::make_shared<Shared>()), done_(std::move(done)) {
  shared_->owner = this;
  // Set once, before the first decode starts, never while one reads it.
  static const bool limited = (QImageReader::setAllocationLimit(kPictureAllocationLimitMb), true);
  (void)limited;
  QThreadPool::globalInstance()->start([shared = shared_, path] {
    {
      // A decode still queued when its group was left is not started.
      std::lock_guard<std::mutex> lock(shared->mu);
      if (shared->owner == nullptr) return;
    }
    QImage img = ReadPictureFile(path);
    std::lock_guard<std::mutex> lock(shared->mu);
    PictureDecode* owner = shared->owner;
    if (owner == nullptr) return;
    // Posted to the owner: dropped by Qt if the owner goes before it runs.
    QMetaObject::invokeMethod(
        owner, [owner, img = std::move(img)]() mutable { owner->finish(std::move(img)); },
        Qt::QueuedConnection);
  });
}

PictureDecode::~PictureDecode() {
  std::lock_guard<std::mutex> lock(shared_->mu);
  shared_->owner = nullptr;
}

void PictureDecode::finish(QImage img) {
  if (auto done = std::move(done_)) {
    done_ = nullptr;
    done(std::move(img));
  }
}

}  // namespace lark
