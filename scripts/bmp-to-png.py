#!/usr/bin/env python3
# A 24-bit BMP (dialog-probe shot) as a PNG, with nothing but the standard library.
#   scripts/bmp-to-png.py IN.bmp OUT.png
import struct, sys, zlib
data = open(sys.argv[1], 'rb').read()
off = struct.unpack_from('<I', data, 10)[0]
w, h = struct.unpack_from('<ii', data, 18)
stride = (w * 3 + 3) & ~3
rows = []
for y in range(h - 1, -1, -1):
    row = data[off + y * stride: off + y * stride + w * 3]
    rows.append(b'\0' + b''.join(row[i + 2:i + 3] + row[i + 1:i + 2] + row[i:i + 1] for i in range(0, w * 3, 3)))
def chunk(kind, body):
    return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body) & 0xffffffff)
png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 2, 0, 0, 0)) + chunk(b'IDAT', zlib.compress(b''.join(rows), 9)) + chunk(b'IEND', b'')
open(sys.argv[2], 'wb').write(png)
