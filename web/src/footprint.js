// Footprint bars drawn as cells: one row per price level with "sell × buy",
// coloured by which side dominates, the point of control outlined.

import { BarRenderer, BarView } from './bar_view.js';
import { compactNumber } from './timefmt.js';

// Cell and delta labels have a few pixels only.
function short(value) {
  return Math.abs(value) >= 10 ? compactNumber(Math.round(value)) : value.toFixed(1);
}

const BUY = [34, 197, 94];
const SELL = [244, 63, 94];

function rgba([r, g, b], alpha) {
  return `rgba(${r},${g},${b},${alpha.toFixed(3)})`;
}

// Which side won a level, and by how much: -1 all sell … +1 all buy.
export function imbalance(sell, buy) {
  const total = sell + buy;
  return total > 0 ? (buy - sell) / total : 0;
}

class FootprintRenderer extends BarRenderer {
  draw(target, priceToY) {
    const data = this.data;
    if (!data || !data.visibleRange) return;
    target.useMediaCoordinateSpace(({ context }) => {
      const row = this.options.rowSize > 0 ? this.options.rowSize : 1;
      const width = Math.max(2, data.barSpacing * 0.86);
      const withText = width >= 48;
      context.font = '10px ui-monospace, Menlo, Consolas, monospace';
      context.textAlign = 'center';
      context.textBaseline = 'middle';
      for (let i = data.visibleRange.from; i < data.visibleRange.to; i += 1) {
        const item = data.bars[i];
        if (item) this.drawBar(context, item.x, item.originalData, row, width, withText, priceToY);
      }
    });
  }

  drawBar(context, x, bar, row, width, withText, priceToY) {
    const levels = Array.isArray(bar.levels) ? bar.levels : [];
    let largest = 0;
    for (const [, sell, buy] of levels) largest = Math.max(largest, sell + buy);
    const left = x - width / 2;
    for (const [price, sell, buy] of levels) {
      const top = priceToY(price + row);
      const bottom = priceToY(price);
      if (top === null || bottom === null) continue;
      const height = Math.max(1, bottom - top - 0.5);
      const weight = largest > 0 ? (sell + buy) / largest : 0;
      const lean = imbalance(sell, buy);
      context.fillStyle = rgba(lean >= 0 ? BUY : SELL, 0.14 + 0.75 * weight * Math.max(0.3, Math.abs(lean)));
      context.fillRect(left, top, width, height);
      if (price === bar.poc) {
        context.strokeStyle = '#facc15';
        context.lineWidth = 1.5;
        context.strokeRect(left + 0.75, top + 0.75, width - 1.5, height - 1.5);
      }
      if (withText && height >= 10) {
        context.fillStyle = '#e5e7eb';
        context.fillText(`${short(sell)} × ${short(buy)}`, x, top + height / 2);
      }
    }
    const lowY = priceToY(bar.low);
    if (width >= 22 && lowY !== null && Number.isFinite(bar.delta)) {
      context.fillStyle = bar.delta >= 0 ? rgba(BUY, 1) : rgba(SELL, 1);
      context.fillText(`Δ${short(bar.delta)}`, x, lowY + 12);
    }
    const openY = priceToY(bar.open);
    const closeY = priceToY(bar.close);
    if (openY !== null && closeY !== null) {
      context.fillStyle = bar.close >= bar.open ? rgba(BUY, 1) : rgba(SELL, 1);
      context.fillRect(left - 3, Math.min(openY, closeY), 2, Math.max(1, Math.abs(closeY - openY)));
    }
  }
}

export class FootprintView extends BarView {
  constructor() {
    super(new FootprintRenderer(), { rowSize: 1 });
  }
}
