// The chart on screen: price pane with volume, indicator panes, trend overlay and
// footprint cells. Chart types whose bars share source times are drawn on a
// synthetic axis (one step per bar); the real times are kept to label the axis.

import {
  createChart, CandlestickSeries, HistogramSeries, LineSeries, LineType, CrosshairMode, createSeriesMarkers,
} from 'lightweight-charts';
import { FootprintView } from './footprint.js';
import { PnfView } from './pnf.js';
import { fullTime, tickLabel } from './timefmt.js';

export const UP = '#22c55e';
export const DOWN = '#f43f5e';
const SYNTHETIC_BASE = 1000000;
// How each chart type is drawn; the rest are candles.
const MAIN_TYPES = { kagi: 'line', pnf: 'pnf' };

const CHART_OPTIONS = {
  autoSize: true,
  layout: {
    background: { type: 'solid', color: '#0b0f17' },
    textColor: '#c5cee0',
    fontSize: 11,
    fontFamily: 'system-ui, sans-serif',
    attributionLogo: true,
    panes: { separatorColor: '#273246', separatorHoverColor: 'rgba(45, 212, 191, 0.25)' },
  },
  grid: { vertLines: { color: '#151d2c' }, horzLines: { color: '#151d2c' } },
  crosshair: { mode: CrosshairMode.Normal },
  rightPriceScale: { borderColor: '#273246' },
  timeScale: { borderColor: '#273246', timeVisible: true, secondsVisible: false, rightOffset: 6 },
};

const CANDLE_STYLE = {
  upColor: UP, downColor: DOWN, borderUpColor: UP, borderDownColor: DOWN, wickUpColor: UP, wickDownColor: DOWN,
};

function numeric(value) {
  if (value === true) return 1;
  if (value === false) return 0;
  return typeof value === 'number' && Number.isFinite(value) ? value : null;
}

export class ChartView {
  constructor(container) {
    this.realTimes = null;
    this.chart = createChart(container, {
      ...CHART_OPTIONS,
      timeScale: { ...CHART_OPTIONS.timeScale, tickMarkFormatter: (time, type) => this.tickText(time, type) },
      localization: { timeFormatter: (time) => this.timeText(time), priceFormatter: (p) => formatPrice(p) },
    });
    this.volume = this.chart.addSeries(HistogramSeries, {
      priceScaleId: 'volume', priceFormat: { type: 'volume' }, lastValueVisible: false, priceLineVisible: false,
    }, 0);
    this.chart.priceScale('volume').applyOptions({ scaleMargins: { top: 0.82, bottom: 0 } });
    this.main = null;
    this.mainType = '';
    this.markers = null;
    this.indicatorSeries = [];
    this.trendSeries = [];
    this.trendMarkers = [];
    this.bars = [];
    this.times = [];
    this.leftEdgeHandlers = [];
    // Older bars are fetched when the user moves the chart to its left edge, not when the
    // page itself places the view (a short Renko or Kagi series starts at the edge).
    this.userMovedAt = -Infinity;
    const moved = () => { this.userMovedAt = performance.now(); };
    for (const type of ['pointerdown', 'wheel', 'touchstart', 'keydown']) container.addEventListener(type, moved, { passive: true, capture: true });
    container.addEventListener('pointermove', (event) => { if (event.buttons) moved(); }, { passive: true, capture: true });
    this.chart.timeScale().subscribeVisibleLogicalRangeChange((range) => {
      const byUser = performance.now() - this.userMovedAt < 1500;
      if (byUser && range && range.from < 8 && this.bars.length) for (const handler of this.leftEdgeHandlers) handler();
    });
  }

  // The real time behind an axis time; null where the synthetic axis has no bar.
  realTime(time) {
    if (!this.realTimes) return time;
    return this.realTimes[time - SYNTHETIC_BASE] ?? null;
  }

  tickText(time, type) {
    if (!this.realTimes) return tickLabel(time, type);
    const real = this.realTime(time);
    return real === null ? '' : fullTime(real).slice(5);
  }

  timeText(time) {
    const real = this.realTime(time);
    return real === null ? '' : fullTime(real);
  }

  onLeftEdge(handler) {
    this.leftEdgeHandlers.push(handler);
  }

  ensureMain(type) {
    if (this.mainType === type && this.main) return;
    if (this.main) this.chart.removeSeries(this.main);
    this.markers = null;
    if (type === 'footprint') this.main = this.chart.addCustomSeries(new FootprintView(), { priceLineVisible: false }, 0);
    else if (type === 'pnf') this.main = this.chart.addCustomSeries(new PnfView(), { upColor: UP, downColor: DOWN, lastValueVisible: true }, 0);
    else if (type === 'line') this.main = this.chart.addSeries(LineSeries, { lineWidth: 2, lineType: LineType.WithSteps, priceLineVisible: true }, 0);
    else this.main = this.chart.addSeries(CandlestickSeries, CANDLE_STYLE, 0);
    this.mainType = type;
    this.markers = createSeriesMarkers(this.main, []);
  }

  // bars: the displayed candles with their real times. synthetic: the bars share times.
  showBars(bars, { kind = 'candles', synthetic = false, keepView = null, boxSize = 0 } = {}) {
    const view = keepView === null ? null : this.chart.timeScale().getVisibleLogicalRange();
    this.bars = bars;
    this.realTimes = synthetic ? bars.map((bar) => bar.time) : null;
    this.times = synthetic ? bars.map((_, i) => SYNTHETIC_BASE + i) : bars.map((bar) => bar.time);
    const times = this.times;
    this.ensureMain(MAIN_TYPES[kind] || 'candle');
    if (this.mainType === 'pnf') {
      this.main.applyOptions({ boxSize });
      this.main.setData(bars.map((bar, i) => ({ time: times[i], open: bar.open, high: bar.high, low: bar.low, close: bar.close, direction: bar.direction })));
    } else if (this.mainType === 'line') {
      this.main.setData(bars.map((bar, i) => ({ time: times[i], value: bar.close, color: bar.direction < 0 ? DOWN : UP })));
    } else if (synthetic) {
      this.main.setData(bars.map((bar, i) => ({ time: times[i], open: bar.open, high: bar.high, low: bar.low, close: bar.close })));
    } else {
      this.main.setData(bars);
    }
    // The price pane leaves its lowest fifth to the volume bars.
    this.main.priceScale().applyOptions({ scaleMargins: { top: 0.08, bottom: 0.22 } });
    this.volume.applyOptions({ visible: true });
    this.volume.setData(bars.map((bar, i) => ({
      time: times[i], value: bar.volume, color: bar.close >= bar.open ? 'rgba(34,197,94,0.35)' : 'rgba(244,63,94,0.35)',
    })));
    this.clearTrend();
    this.placeView(view, keepView);
  }

  showFootprint(bars, rowSize) {
    const view = null;
    this.bars = bars;
    this.realTimes = null;
    this.times = bars.map((bar) => bar.time);
    this.ensureMain('footprint');
    this.main.applyOptions({ rowSize });
    this.main.setData(bars.map((bar) => ({ ...bar })));
    this.main.priceScale().applyOptions({ scaleMargins: { top: 0.06, bottom: 0.06 } });
    this.volume.setData([]);
    this.volume.applyOptions({ visible: false });
    this.clearTrend();
    this.placeView(view, null, 24);
  }

  placeView(previous, shift, span = 160) {
    const timeScale = this.chart.timeScale();
    const count = this.bars.length;
    if (previous && shift !== null) {
      timeScale.setVisibleLogicalRange({ from: previous.from + shift, to: previous.to + shift });
    } else if (count) {
      timeScale.setVisibleLogicalRange({ from: Math.max(0, count - span), to: count + 4 });
    }
  }

  clearIndicators() {
    for (const series of this.indicatorSeries) this.chart.removeSeries(series);
    this.indicatorSeries = [];
    while (this.chart.panes().length > 1) this.chart.removePane(this.chart.panes().length - 1);
  }

  // results: [{ result, color }] in the order of the editor; values line up with the displayed bars.
  showIndicators(results) {
    this.clearIndicators();
    let nextPane = 1;
    for (const { result } of results) {
      const pane = result.overlay ? 0 : nextPane++;
      let first = null;
      for (const plot of result.plots) {
        const series = this.addPlot(plot, pane);
        first = first || series;
      }
      if (!first && result.levels.length) {
        first = this.chart.addSeries(LineSeries, { color: 'rgba(0,0,0,0)', lastValueVisible: false, priceLineVisible: false }, pane);
        first.setData(this.times.map((time) => ({ time, value: result.levels[0].value })));
        this.indicatorSeries.push(first);
      }
      if (result.levels.length) keepLevelsInView(first, result.levels.map((level) => level.value));
      for (const level of result.levels) {
        first.createPriceLine({ price: level.value, color: level.color, title: level.title, lineWidth: 1, lineStyle: 2, axisLabelVisible: true });
      }
    }
    // The price pane keeps most of the height; indicator panes share the rest evenly.
    const panes = this.chart.panes();
    panes.forEach((pane, index) => pane.setStretchFactor(index === 0 ? 3 : 1));
  }

  addPlot(plot, pane) {
    const histogram = plot.style === 'histogram';
    const definition = histogram ? HistogramSeries : LineSeries;
    const options = histogram
      ? { color: plot.color, priceLineVisible: false, lastValueVisible: true, title: plot.title }
      : { color: plot.color, lineWidth: Math.max(1, Math.min(8, plot.width || 2)), priceLineVisible: false, title: plot.title };
    const series = this.chart.addSeries(definition, options, pane);
    const times = this.times;
    const data = [];
    const count = Math.min(times.length, plot.values.length);
    for (let i = 0; i < count; i += 1) {
      const value = numeric(plot.values[i]);
      if (value === null) data.push({ time: times[i] });
      else if (histogram) data.push({ time: times[i], value, color: value >= 0 ? plot.color : shade(plot.color) });
      else data.push({ time: times[i], value });
    }
    series.setData(data);
    this.indicatorSeries.push(series);
    return series;
  }

  clearTrend() {
    for (const series of this.trendSeries) this.chart.removeSeries(series);
    this.trendSeries = [];
    this.trendMarkers = [];
    if (this.markers) this.markers.setMarkers([]);
  }

  // The trend answer counts entries and indices from the first bar that was sent: the first displayed bar.
  showTrend(answer) {
    this.clearTrend();
    const times = this.times;
    const plots = Array.isArray(answer.plots) ? answer.plots : [];
    for (const plot of plots) {
      if (!plot || !Array.isArray(plot.values)) continue;
      const color = typeof plot.color === 'string' ? plot.color : '#facc15';
      const series = this.chart.addSeries(LineSeries, {
        color, lineWidth: Math.max(1, Math.min(6, Number(plot.width) || 2)), priceLineVisible: false, lastValueVisible: false,
        title: typeof plot.title === 'string' ? plot.title : '',
      }, 0);
      const data = [];
      const count = Math.min(times.length, plot.values.length);
      for (let i = 0; i < count; i += 1) {
        const value = numeric(plot.values[i]);
        if (value === null) { data.push({ time: times[i] }); continue; }
        const pointColor = Array.isArray(plot.colors) && typeof plot.colors[i] === 'string' ? plot.colors[i] : undefined;
        data.push(pointColor ? { time: times[i], value, color: pointColor } : { time: times[i], value });
      }
      series.setData(data);
      this.trendSeries.push(series);
    }
    this.trendMarkers = (Array.isArray(answer.signals) ? answer.signals : [])
      .map((signal) => signalMarker(signal, times))
      .filter(Boolean)
      .sort((a, b) => a.time - b.time);
    if (this.markers) this.markers.setMarkers(this.trendMarkers);
  }

  trendState() {
    const first = this.trendSeries[0];
    return {
      series: this.trendSeries.length,
      markers: this.trendMarkers.map(({ time, shape }) => ({ time, shape })),
      firstPoints: first ? first.data().slice(0, 2).map(({ time, value, color }) => ({ time, value, color })) : [],
    };
  }

  barAt(time) {
    const index = this.times.indexOf(time);
    return index >= 0 ? this.bars[index] : null;
  }

  onCrosshair(handler) {
    this.chart.subscribeCrosshairMove((param) => handler(param.time === undefined ? null : this.barAt(param.time)));
  }

  visibleBars() {
    const range = this.chart.timeScale().getVisibleLogicalRange();
    if (!range) return { from: 0, to: this.bars.length - 1 };
    const from = Math.max(0, Math.floor(range.from));
    const to = Math.min(this.bars.length - 1, Math.ceil(range.to));
    return { from, to };
  }

  screenshotDataUrl() {
    return this.chart.takeScreenshot(true).toDataURL('image/png');
  }
}

// Levels such as 70/30 stay on screen even when the plotted values never reach them.
function keepLevelsInView(series, values) {
  const low = Math.min(...values);
  const high = Math.max(...values);
  series.applyOptions({
    autoscaleInfoProvider: (original) => {
      const info = original();
      if (!info || !info.priceRange) return { priceRange: { minValue: low, maxValue: high } };
      info.priceRange.minValue = Math.min(info.priceRange.minValue, low);
      info.priceRange.maxValue = Math.max(info.priceRange.maxValue, high);
      return info;
    },
  });
}

function signalMarker(signal, times) {
  if (!signal || typeof signal !== 'object') return null;
  const index = Number(signal.index);
  if (!Number.isInteger(index) || index < 0 || index >= times.length) return null;
  const words = `${signal.side ?? ''} ${signal.type ?? ''} ${signal.direction ?? ''} ${signal.label ?? ''}`.toLowerCase();
  const down = /sell|short|bear|down|-1/.test(words);
  const text = typeof signal.label === 'string' ? signal.label : typeof signal.text === 'string' ? signal.text : down ? 'Sell' : 'Buy';
  return {
    time: times[index],
    position: down ? 'aboveBar' : 'belowBar',
    shape: down ? 'arrowDown' : 'arrowUp',
    color: typeof signal.color === 'string' ? signal.color : down ? DOWN : UP,
    text,
  };
}

function shade(color) {
  return /^#[0-9a-f]{6}$/i.test(color) ? `${color}88` : color;
}

export function formatPrice(price) {
  const abs = Math.abs(price);
  if (abs >= 1000) return price.toFixed(2);
  if (abs >= 10) return price.toFixed(2);
  if (abs >= 1) return price.toFixed(4);
  return price.toPrecision(4);
}

