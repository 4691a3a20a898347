#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes the hostile inputs kept in fuzz/regressions/media: the broken files,
# lists of other files and stream counts that the failure tables of the tests
# make at test time, each small enough to be a seed of the media fuzzer.
# Usage: fuzz/make_media_seeds.sh MEDIA_DIR [OUTDIR]
# MEDIA_DIR holds the fixtures of tests/fixtures/make_media.sh (the truncated
# files are cut from them). Made once and kept in git: a file that is there
# is never remade, since its bytes are what the replay runs.
set -euo pipefail
media=${1:?usage: make_media_seeds.sh MEDIA_DIR [OUTDIR]}
out=${2:-$(dirname "$0")/regressions/media}
mkdir -p "$out"
cd "$out"

# ff ARGS... OUT: no version or encoder names in the bytes.
ff() { ffmpeg -hide_banner -loglevel error -nostdin -y "${@:1:$#-1}" -fflags +bitexact -flags +bitexact "${@: -1}"; }
# keep NAME CMD...: CMD writes NAME's bytes to its last argument.
keep() {
  local name=$1; shift
  [ -e "$name" ] && return 0
  "$@" "tmp.$name"
  mv -f "tmp.$name" "$name"
}
text() { printf '%b' "$1" > "$2"; }
streams() { # streams COUNT SOURCE ARGS... OUT: COUNT copies of SOURCE's video stream
  local maps=() source=$2; for _ in $(seq "$1"); do maps+=(-map 0:v); done
  shift 2
  ff -i "$source" "${maps[@]}" -c copy "$@"
}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Cut short: an MP4 whose index (at its end) is gone, a TS cut mid-packet.
keep truncated.mp4 sh -c 'head -c 20000 "$1/h264_aac.mp4" > "$2"' - "$media"
keep truncated.ts sh -c 'head -c 30000 "$1/h264_aac.ts" > "$2"' - "$media"
# Not media at all.
keep empty.mp4 text ''
keep text.mp4 text 'This is a text file, not a video.\n'
# Nothing to copy: sound only, a cover picture only, a video track that holds
# no packet (the noise filter drops every one).
keep audio_only.m4a ff -f lavfi -i "sine=sample_rate=8000:duration=0.3" -c:a aac -b:a 16k -f ipod
ff -f lavfi -i "color=c=gray:size=16x16" -frames:v 1 -f mjpeg "$tmp/cover.jpg"
keep cover_only.mp3 ff -f lavfi -i "sine=sample_rate=8000:duration=0.3" -i "$tmp/cover.jpg" -map 0:a -map 1:v \
  -c:a libmp3lame -b:a 16k -c:v copy -disposition:v:0 attached_pic -id3v2_version 3 -f mp3
keep no_pictures.mkv ff -f lavfi -i "color=c=gray:size=16x16:rate=25:duration=0.2" \
  -f lavfi -i "sine=sample_rate=8000:duration=0.2" -c:v mpeg4 -c:a pcm_u8 -bsf:v noise=amount=0:dropamount=1 -f matroska
# Video streams: as many as a recording may have (64), one more in the MP4 of
# the table's file, and the table's 999 (in Matroska, without checksums, to
# stay under 200 KB).
ff -f lavfi -i "color=c=gray:size=2x2:rate=1" -frames:v 1 -c:v rawvideo -pix_fmt gray -f nut "$tmp/raw.nut"
ff -f lavfi -i "color=c=gray:size=16x16:rate=1" -frames:v 1 -c:v mpeg4 -f mp4 "$tmp/mpeg4.mp4"
keep video_64_streams.mkv streams 64 "$tmp/raw.nut" -f matroska
keep video_65_streams.mp4 streams 65 "$tmp/mpeg4.mp4" -f mp4
keep video_999_streams.mkv streams 999 "$tmp/raw.nut" -write_crc32 0 -f matroska
# Lists that name other files, refused unread: a whole and a live HLS
# playlist, one with segments beside it as the tests' fixture has them, a
# concatenation list naming a device, a DASH manifest, a session description.
keep playlist_hls text '#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:4\n#EXTINF:4.0,\n/etc/hostname\n#EXT-X-ENDLIST\n'
keep playlist_hls_live text '#EXTM3U\n#EXT-X-TARGETDURATION:20\n#EXT-X-MEDIA-SEQUENCE:7\n#EXTINF:20.0,\nseg7.ts\n#EXTINF:20.0,\nseg8.ts\n'
keep playlist_hls_segments cp "$media/playlist/clip.m3u8"
keep playlist_ffconcat text "ffconcat version 1.0\nfile '/dev/zero'\nfile 'h264_aac.mp4'\nduration 3\n"
keep playlist_dash text '<?xml version="1.0"?>
<MPD xmlns="urn:mpeg:dash:schema:mpd:2011" type="static" mediaPresentationDuration="PT3S" minBufferTime="PT1S" profiles="urn:mpeg:dash:profile:isoff-on-demand:2011">
 <Period><AdaptationSet mimeType="video/mp4"><Representation id="v" bandwidth="100000" width="160" height="120" codecs="avc1.64000d">
  <BaseURL>h264_aac.mp4</BaseURL><SegmentBase indexRange="0-100"/></Representation></AdaptationSet></Period></MPD>\n'
keep playlist_sdp text 'v=0\no=- 0 0 IN IP4 127.0.0.1\ns=x\nc=IN IP4 127.0.0.1\nt=0 0\nm=video 5004 RTP/AVP 96\na=rtpmap:96 H264/90000\n'
