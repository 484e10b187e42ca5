#!/usr/bin/python3
"""Rate-distortion comparison of `vexa encode` with VP8 (vpxenc, a benchmark-only peer).

Encodes each Y4M clip with both encoders at several rates, decodes both
results, measures the luma PSNR against the source in the two usual ways
(the mean of the frames' PSNR, and the PSNR of the whole clip's mean
squared error) and prints the curves and the Bjontegaard rate difference
by each: the average difference in bitrate at equal PSNR, from a cubic fit
of log-rate against PSNR over the PSNR range both curves cover.  For vexa
it also gives the share of its bits that the motion offsets take (from
`vexa encode --stats`), and the rate difference with those bits left out.

  scripts/compare_vp8.py [--build DIR] [--vexa-bpp B,B,...] [--vp8-bpp B,...]
                         [--vexa-args "ARGS"] [--keep DIR] CLIP.y4m...

Rates are given in bits per pixel and frame (0.03 bpp = 276 kbit/s at
640x480, 30 fps).  Without clips it makes the two standard ones with
scripts/make_test_clips.sh --clips-only.  Needs vpx-tools and numpy
(Debian's python3-numpy; the script runs under /usr/bin/python3).
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile
import time

import numpy as np

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def read_y4m_luma(path):
    """Luma planes of a 4:2:0 Y4M file, as a list of 2-D uint8 arrays."""
    with open(path, 'rb') as f:
        data = f.read()
    end = data.index(b'\n')
    fields = data[:end].split()
    width = int(next(t[1:] for t in fields if t.startswith(b'W')))
    height = int(next(t[1:] for t in fields if t.startswith(b'H')))
    mono = any(t == b'Cmono' for t in fields)
    chroma = 0 if mono else 2 * ((width + 1) // 2) * ((height + 1) // 2)
    frames = []
    pos = end + 1
    while pos < len(data):
        line_end = data.index(b'\n', pos)
        start = line_end + 1
        frames.append(np.frombuffer(data, np.uint8, width * height, start).reshape(height, width))
        pos = start + width * height + chroma
    return width, height, frames


def psnr_both(source, decoded):
    """The luma PSNR two ways: the mean of the frames' PSNR, and the PSNR of
    the whole clip's mean squared error (what tools that report an overall
    or average PSNR over the clip give).  The second weighs the worst frames
    far more: a clip coded finely in one scene and coarsely in the next
    scores much lower there."""
    values = []
    errors = []
    for a, b in zip(source, decoded):
        mse = np.mean((a.astype(np.int32) - b.astype(np.int32)) ** 2)
        errors.append(mse)
        values.append(100.0 if mse == 0 else 10 * np.log10(255.0 ** 2 / mse))
    if len(source) != len(decoded):
        raise RuntimeError('decoded %d frames of %d' % (len(decoded), len(source)))
    overall = float(np.mean(errors))
    return float(np.mean(values)), 100.0 if overall == 0 else 10 * np.log10(255.0 ** 2 / overall)


def bd_rate(rates_a, psnr_a, rates_b, psnr_b):
    """Bjontegaard rate difference of curve b against curve a, in percent."""
    pa = np.polyfit(psnr_a, np.log(rates_a), 3)
    pb = np.polyfit(psnr_b, np.log(rates_b), 3)
    low = max(min(psnr_a), min(psnr_b))
    high = min(max(psnr_a), max(psnr_b))
    if high <= low:
        return None
    ia = np.polyint(pa)
    ib = np.polyint(pb)
    avg_a = (np.polyval(ia, high) - np.polyval(ia, low)) / (high - low)
    avg_b = (np.polyval(ib, high) - np.polyval(ib, low)) / (high - low)
    return (np.exp(avg_b - avg_a) - 1) * 100


def run(command):
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if result.returncode != 0:
        sys.stderr.write(' '.join(command) + '\n' + result.stderr.decode(errors='replace'))
        raise RuntimeError('command failed')
    return result.stdout.decode(errors='replace')


def clip_rate(path):
    with open(path, 'rb') as f:
        header = f.readline().split()
    for t in header:
        if t.startswith(b'F'):
            num, den = t[1:].split(b':')
            return int(num) / int(den)
    return 30.0


def encode_vexa(args, clip, source, work, bpp, width, height, fps, extra, quality=None):
    bitrate = int(round(bpp * width * height * fps))
    out = os.path.join(work, 'vexa.vxa')
    decoded = os.path.join(work, 'vexa.y4m')
    start = time.time()
    target = ['--quality', '%g' % quality] if quality is not None else ['--bitrate', str(bitrate)]
    stats = run([os.path.join(args.build, 'vexa'), 'encode', clip, '--quiet', '--stats', '-o', out] + target + extra)
    seconds = time.time() - start
    # The bits of the motion offsets, as `--stats` counts them written.
    offsets = sum(int(line.split()[2]) for line in stats.splitlines()
                  if line.startswith('x offsets') or line.startswith('y offsets'))
    run([os.path.join(args.build, 'vexa'), 'decode', out, '-o', decoded])
    _, _, frames = read_y4m_luma(decoded)
    kbps = os.path.getsize(out) * 8 / (len(source) / fps) / 1000
    psnr, overall = psnr_both(source, frames)
    offsets_kbps = offsets / (len(source) / fps) / 1000
    return kbps, psnr, len(source) / seconds, bitrate / 1000 if quality is None else quality, overall, offsets_kbps


def encode_vp8(args, clip, source, work, bpp, width, height, fps):
    kbps_target = max(1, int(round(bpp * width * height * fps / 1000)))
    out = os.path.join(work, 'vp8.ivf')
    decoded = os.path.join(work, 'vp8.y4m')
    stats = os.path.join(work, 'vp8.fpf')
    start = time.time()
    run(['vpxenc', '--codec=vp8', '--good', '--cpu-used=2', '--passes=2', '--fpf=' + stats,
         '--target-bitrate=%d' % kbps_target, '--ivf', '-q', '-o', out, clip])
    seconds = time.time() - start
    run(['vpxdec', '-o', decoded, out])  # Y4M by default
    _, _, frames = read_y4m_luma(decoded)
    # The IVF container adds 32 bytes and 12 per frame, not video data.
    size = os.path.getsize(out) - 32 - 12 * len(source)
    kbps = size * 8 / (len(source) / fps) / 1000
    psnr, overall = psnr_both(source, frames)
    return kbps, psnr, len(source) / seconds, kbps_target, overall


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('clips', nargs='*')
    parser.add_argument('--build', default=os.path.join(ROOT, 'build'))
    parser.add_argument('--vexa-bpp', default='0.03,0.06,0.12,0.24,0.48')
    parser.add_argument('--vp8-bpp', default='0.01,0.02,0.04,0.08,0.16')
    parser.add_argument('--vexa-quality', help='vexa encode --quality Q at these values instead of rates')
    parser.add_argument('--vexa-args', default='', help='more options for vexa encode')
    parser.add_argument('--keep', help='keep the encoded files in this directory')
    parser.add_argument('--vp8-cache', help='a JSON file that keeps the VP8 points between runs '
                        '(keyed by clip path, size, time and rate)')
    # `--vexa-args --slow` would read as an option of its own: take the
    # word after --vexa-args as its value whatever it starts with.
    argv = sys.argv[1:]
    for i, a in enumerate(argv[:-1]):
        if a == '--vexa-args':
            argv[i:i + 2] = ['--vexa-args=' + argv[i + 1]]
            break
    args = parser.parse_args(argv)
    cache = {}
    if args.vp8_cache and os.path.exists(args.vp8_cache):
        with open(args.vp8_cache) as f:
            cache = json.load(f)
    clips = args.clips
    if not clips:
        run([os.path.join(ROOT, 'scripts', 'make_test_clips.sh'), args.build, '--clips-only'])
        clips = [os.path.join(args.build, 'clips', n) for n in ('photos_640x480.y4m', 'photos_1280x720.y4m')]
    vexa_bpp = [float(v) for v in args.vexa_bpp.split(',') if v]
    if args.vexa_quality:
        vexa_bpp = [float(v) for v in args.vexa_quality.split(',') if v]
    vp8_bpp = [float(v) for v in args.vp8_bpp.split(',') if v]
    extra = args.vexa_args.split()
    summary = []
    for clip in clips:
        width, height, source = read_y4m_luma(clip)
        fps = clip_rate(clip)
        name = os.path.basename(clip)
        print('%s: %dx%d, %d frames at %g fps' % (name, width, height, len(source), fps))
        print('  %-5s %8s %10s %10s %9s %9s %8s %8s' % ('', 'bpp', 'target', 'kbit/s', 'PSNR', 'overall', 'fps',
                                                     'offsets'))
        curves = {}
        with tempfile.TemporaryDirectory(dir=args.keep) as work:
            for coder, points in (('vexa', vexa_bpp), ('vp8', vp8_bpp)):
                curve = []
                for bpp in points:
                    if coder == 'vexa':
                        quality = bpp if args.vexa_quality else None
                        kbps, psnr, speed, target, overall, offsets = encode_vexa(args, clip, source, work, bpp,
                                                                                  width, height, fps, extra, quality)
                    else:
                        st = os.stat(clip)
                        key = '%s:%d:%d:%g' % (os.path.abspath(clip), st.st_size, int(st.st_mtime), bpp)
                        # Entries from before the overall PSNR was kept are measured again.
                        if key not in cache or len(cache[key]) < 5:
                            cache[key] = encode_vp8(args, clip, source, work, bpp, width, height, fps)
                            if args.vp8_cache:
                                with open(args.vp8_cache, 'w') as f:
                                    json.dump(cache, f)
                        kbps, psnr, speed, target, overall = cache[key][:5]
                        offsets = None
                    curve.append((kbps, psnr, overall, offsets))
                    print('  %-5s %8.3f %10.0f %10.1f %9.2f %9.2f %8.1f %8s' % (
                        coder, bpp, target, kbps, psnr, overall, speed,
                        '' if offsets is None else '%.0f%%' % (100 * offsets / kbps)))
                    sys.stdout.flush()
                curves[coder] = curve
        vexa = curves['vexa']
        vp8 = curves['vp8']
        for coder, curve in curves.items():
            # An encoder that cannot go below some rate gives two points at
            # nearly the same place, which bends the cubic fit: say so.
            rates = sorted(p[0] for p in curve)
            close = [(a, b) for a, b in zip(rates, rates[1:]) if b < a * 1.15]
            if close:
                print('  note: %s points at %s kbit/s lie within 15%% of each other (a rate it could not reach?); '
                      'the fit is less sure there' % (coder, ', '.join('%.0f/%.0f' % p for p in close)))
        if len(vexa) < 4 or len(vp8) < 4:
            continue
        texts = []
        for label, i in (('mean of the frames\' PSNR', 1), ('overall PSNR', 2)):
            bd = bd_rate([p[0] for p in vp8], [p[i] for p in vp8], [p[0] for p in vexa], [p[i] for p in vexa])
            texts.append('no overlap of the PSNR ranges' if bd is None else '%+.0f%%' % bd)
            print('  Bjontegaard rate difference, vexa against VP8 (%s): %s' % (label, texts[-1]))
        # The format codes every motion offset on its own (a tree code and a
        # sign, no prediction from the neighbours), so under a pan and zoom
        # they take a large share of vexa's bits (the "offsets" column).  The
        # same files counted without them show how much of the difference
        # is that share.
        for label, i in (('mean of the frames\' PSNR', 1), ('overall PSNR', 2)):
            bd = bd_rate([p[0] for p in vp8], [p[i] for p in vp8], [p[0] - p[3] for p in vexa], [p[i] for p in vexa])
            print('  ... with vexa\'s motion offsets left out of its rate (%s): %s' % (
                label, 'no overlap of the PSNR ranges' if bd is None else '%+.0f%%' % bd))
        print()
        summary.append((name, '%s (overall PSNR: %s)' % tuple(texts)))
    for name, text in summary:
        print('%s: %s' % (name, text))


if __name__ == '__main__':
    main()
