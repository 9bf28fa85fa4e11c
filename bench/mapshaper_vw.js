// SPDX-License-Identifier: MIT
// mapshaper's Visvalingam-Whyatt, in process, on polylines already in memory: for every line its
// arc calculator (mapshaper.internal.Visvalingam.getArcCalculator with the standard effective-area
// metric, what `-simplify visvalingam` runs per arc) fills the removal thresholds of all points,
// and a filter then keeps the points above the threshold that leaves `share` of the points. The
// file is read and turned into Float64Arrays before the clock starts.
//   node bench/mapshaper_vw.js FILE SHARE REPEATS
'use strict';
const fs = require('fs');
const mapshaper = require('mapshaper');

const [file, shareText, repeatText] = process.argv.slice(2);
const share = Number(shareText || '0.2');
const repeats = Number(repeatText || '5');
const buffer = fs.readFileSync(file);
let at = 0;
const count = buffer.readUInt32LE(at); at += 4;
const lines = [];
let points = 0;
for (let k = 0; k < count; ++k) {
  const n = buffer.readUInt32LE(at); at += 4;
  const xx = new Float64Array(n), yy = new Float64Array(n);
  for (let i = 0; i < n; ++i) {
    xx[i] = buffer.readDoubleLE(at); yy[i] = buffer.readDoubleLE(at + 8); at += 16;
  }
  lines.push({xx, yy, kk: new Float64Array(n)});
  points += n;
}

const V = mapshaper.internal.Visvalingam;
const calc = V.getArcCalculator(V.standardMetric, false);
const times = [];
let kept = 0;
for (let r = 0; r < repeats; ++r) {
  const start = process.hrtime.bigint();
  for (const line of lines) calc(line.kk, line.xx, line.yy);
  // the threshold that keeps `share` of all points, then the kept points of every line
  const all = new Float64Array(points);
  let o = 0;
  for (const line of lines) { all.set(line.kk, o); o += line.kk.length; }
  all.sort();
  const threshold = all[Math.max(0, Math.min(points - 1, Math.floor((1 - share) * points)))];
  kept = 0;
  for (const line of lines) {
    const kk = line.kk;
    for (let i = 0; i < kk.length; ++i) if (kk[i] >= threshold) ++kept;
  }
  times.push(Number(process.hrtime.bigint() - start) / 1e6);
}
times.sort((a, b) => a - b);
console.log(JSON.stringify({file, lines: count, points, share, kept, repeats,
                            median_ms: times[Math.floor(times.length / 2)], times_ms: times}));
