// A map picture (BMP, JPG, JPEG, GIF, ICO, PNG) decoded on a pool thread
// while the window thread goes on: a large picture takes a second or more to
// decode, and the window must keep answering meanwhile. The result arrives
// on the window thread; nothing is called after the object is gone (a decode
// under way then finishes on its thread and is dropped).
#pragma once
#include <QImage>
#include <QObject>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace lark {

// Pictures wider or higher than this are not decoded.
inline constexpr int kMaxPictureSide = 8000;

// Decodes the picture file at `path` in the calling thread: null when it
// cannot be read, is larger than the allocation limit, or is wider or
// higher than kMaxPictureSide (one line on stderr says so).
QImage ReadPictureFile(const std::string& path);

class PictureDecode final : public QObject {
 public:
  PictureDecode(const std::string& path, std::function<void(QImage)> done);
  ~PictureDecode() override;
  PictureDecode(const PictureDecode&) = delete;
  PictureDecode& operator=(const PictureDecode&) = delete;

 private:
  struct Shared {
    std::mutex mu;
    PictureDecode* owner = nullptr;  // null once the owner is gone
  };
  void finish(QImage img);

  std::shared_ptr<Shared> shared_;
  std::function<void(QImage)> done_;
};

}  // namespace lark
