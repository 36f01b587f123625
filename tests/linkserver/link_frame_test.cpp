/*
 * Exercises the link frame helpers: LinkFrameSize reads a frame's total length from its 4-byte
 * header, LinkFrameView bounds every read to that one frame, and LinkFrameBuilder writes frames
 * into a caller's buffer. The header is a kind byte, a second byte, then a big-endian payload
 * length. The builder's finish returns the frame length, or 0 when the frame could not be
 * completed. PutSockAddrImage writes a 16-byte address image.
 */
#include "linkserver/link_frame.h"

#include <gtest/gtest.h>

#include <vector>

namespace lark {
namespace LARK_FILE_LOCAL {

using V = std::vector<uint8_t>;

// Empty and 3-byte inputs have no full header, so they have no size. With four bytes, the size is
// the big-endian length at bytes 2 and 3 plus 4. For example, 0x01,0x02 gives 258 + 4 = 262, and
// 0xFFFF gives 65539.
TEST(LinkFrameTest, SizeComesFromTheLengthFieldOnceTheHeaderIsIn) {
  EXPECT_FALSE(LinkFrameSize(V{}));
  EXPECT_FALSE(LinkFrameSize(V{1, 1, 0}));
  EXPECT_EQ(LinkFrameSize(V{1, 1, 0, 0}), 4u);
  EXPECT_EQ(LinkFrameSize(V{9, 9, 0x01, 0x02}), 0x0102u + 4);
  EXPECT_EQ(LinkFrameSize(V{1, 1, 0xFF, 0xFF}), 0xFFFFu + 4);
}

TEST(LinkFrameTest, ViewIsBoundedToTheFrameNotToTheBytesBehindIt) {
  // Length 3: the frame is 7 bytes; the two bytes after it belong to the next frame.
  V bytes = {1, 1, 0, 3, 33, 0x09, 0x07, 0xAA, 0xBB};
  LinkFrameView f(bytes);
  EXPECT_EQ(f.size(), 7u);
  EXPECT_EQ(f.kind(), 1);
  EXPECT_EQ(f.command(), 33);
  // be16 reads bytes 5 and 6 as big-endian 0x0907. Starting at 6 it would need byte 7, which lies
  // outside the 7-byte frame.
  EXPECT_EQ(f.be16(5), 0x0907);
  EXPECT_FALSE(f.be16(6));  // would reach into the next frame
  // A read past the frame returns the given default, not the 0xAA that sits behind the frame in
  // memory.
  EXPECT_EQ(f.u8(7, 0x55), 0x55);
  // A slice that starts at the end, or runs past it, comes back empty rather than cut short. 5 + 2
  // ends exactly at 7, so that slice is whole.
  EXPECT_TRUE(f.slice(7, 1).empty());
  EXPECT_TRUE(f.slice(5, 3).empty());
  EXPECT_EQ(f.slice(5, 2).size(), 2u);
  EXPECT_EQ(f.tail(5).size(), 2u);
  EXPECT_TRUE(f.tail(7).empty());
  // has must reject offsets and lengths whose sum would wrap around.
  EXPECT_FALSE(f.has(SIZE_MAX, 2));
  EXPECT_FALSE(f.has(2, SIZE_MAX));
}

TEST(LinkFrameTest, ViewOfATruncatedFrameSeesOnlyWhatIsThere) {
  // The length field claims 20 payload bytes but only 6 bytes exist, so the size is what is
  // present. le32 at 5 would need bytes up to 8.
  V bytes = {1, 1, 0, 20, 13, 1};
  LinkFrameView f(bytes);
  EXPECT_EQ(f.size(), 6u);
  EXPECT_FALSE(f.be16(6));
  EXPECT_FALSE(f.le32(2 + 3));
  V empty = {1, 1, 0, 0};
  // A frame with zero payload has no command byte, and command reads 0.
  EXPECT_EQ(LinkFrameView(empty).command(), 0);
}

TEST(LinkFrameTest, BuilderWritesGoldenReplies) {
  V buf(64);
  LinkFrameBuilder b(buf);
  // beginReply writes kind 2, the command and a status byte. finish patches the length: 33, 65, 9
  // and 7 are 4 bytes after the header.
  b.beginReply(33, 65);
  b.putU8(9);
  b.putU8(7);
  ASSERT_EQ(b.finish(), 8u);
  EXPECT_EQ(V(buf.begin(), buf.begin() + 8), (V{1, 2, 0, 4, 33, 65, 9, 7}));

  b.beginReply(1, 1);
  ASSERT_EQ(b.finish(), 6u);
  EXPECT_EQ(V(buf.begin(), buf.begin() + 6), (V{1, 2, 0, 2, 1, 1}));
  // The stored discovery answer has the same bytes as the built hello reply.
  EXPECT_EQ(V(std::begin(kDiscoverAnswer), std::end(kDiscoverAnswer)), (V{1, 2, 0, 2, 1, 1}));

  // A request frame gets no status byte, so its length is 3: the command plus the two big-endian
  // bytes of 0x0180.
  b.begin(kLinkKindRequest, 2);
  b.putBe16(0x0180);
  ASSERT_EQ(b.finish(), 7u);
  EXPECT_EQ(V(buf.begin(), buf.begin() + 7), (V{1, 1, 0, 3, 2, 0x01, 0x80}));
}

TEST(LinkFrameTest, BuilderRefusesToOverrunItsBuffer) {
  V buf(8);
  LinkFrameBuilder b(buf);
  // Header, command and status take 6 of the 8 bytes. Two zeros fill the buffer, the next put
  // fails and sets overflowed, and finish then refuses the whole frame.
  b.beginReply(5, 9);
  EXPECT_TRUE(b.putZeros(2));
  EXPECT_FALSE(b.putU8(1));
  EXPECT_TRUE(b.overflowed());
  EXPECT_EQ(b.finish(), 0u);

  // Without a begin, puts are refused and finish yields 0.
  LinkFrameBuilder notStarted(buf);
  EXPECT_FALSE(notStarted.putU8(1));
  EXPECT_EQ(notStarted.finish(), 0u);

  // A frame longer than the 16-bit length field can say is refused too.
  V big(kLinkBufferSize);
  LinkFrameBuilder large(big);
  // 2 + 0xFFFF = 65537 payload bytes is more than the length field can hold, even though the
  // buffer had room.
  large.beginReply(5, 9);
  EXPECT_TRUE(large.putZeros(0xFFFF));
  EXPECT_EQ(large.finish(), 0u);
}

TEST(LinkFrameTest, SockAddrImageHasTheConsolesLayout) {
  V out(16, 0xEE);
  // Bytes 0-1 hold family 2, bytes 2-3 the port big-endian, and bytes 4-7 the address big-endian.
  // Eight zeros follow. The 0xEE fill shows that all 16 bytes are written.
  PutSockAddrImage(out, 0, 0x7F000001, 0x1234);
  EXPECT_EQ(out, (V{2, 0, 0x12, 0x34, 127, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}));
}

}  // namespace
}  // namespace lark
