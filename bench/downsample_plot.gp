# SPDX-License-Identifier: MIT
# The README picture of the downsamplers: a 10,000,000-sample noisy signal with dropouts drawn
# from its full data, and from each downsampler's 3,200 points. Run by bench/downsample_report.py:
#   gnuplot -e "data='DIR'; out='docs/downsample.png'" bench/downsample_plot.gp
# DIR holds full0.bin, full1.bin, ... (x, y float64 pairs, one file per run between dropouts),
# `parts` (their number) and <method>.txt (x y per line, a blank line at each gap), written by lomir-downsample-bench --plot-data DIR.
set terminal pngcairo size 1200,1300 font 'DejaVu Sans,10'
set output out
set multiplot layout 5,1 margins 0.07,0.98,0.04,0.97 spacing 0,0.035
set datafile missing NaN
unset key
set xrange [0:10000000]
set format x ''
set ytics 1000
set yrange [-2000:4500]
set grid ytics lc rgb '#dddddd'
set title 'full data: 10,000,000 samples (gaps are dropouts)' offset 0,-0.6
parts = int(system('cat '.data.'/parts'))
plot for [i=0:parts-1] sprintf('%s/full%d.bin', data, i) binary format='%2double' with lines lc rgb '#303030' lw 1
set title 'DownsampleMinMax, 3,200 points: the least and greatest y of each bucket' offset 0,-0.6
plot data.'/MinMax.txt' with lines lc rgb '#1f77b4' lw 1
set title 'DownsampleM4, 3,200 points: first, last, least and greatest of each of 800 buckets' offset 0,-0.6
plot data.'/M4.txt' with lines lc rgb '#2ca02c' lw 1
set title 'DownsampleLttb, 3,200 points: the largest triangles' offset 0,-0.6
plot data.'/LTTB.txt' with lines lc rgb '#d62728' lw 1
set format x '%.0s%c'
set title 'DownsampleMinMaxLttb, 3,200 points: LTTB on MinMax at 4 × 3,200' offset 0,-0.6
plot data.'/MinMaxLTTB.txt' with lines lc rgb '#9467bd' lw 1
unset multiplot
