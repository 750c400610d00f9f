// The till receipt as one DOM block, 320 px wide, monospaced, black on
// white, between two saw-tooth edges. Every text from the sale or the
// business is set as text; the receipt's own words follow the interface
// language, amounts stay as the model formatted them. All three outputs
// (image, PDF, print) are made from this one block.
import { el } from '../../shell/ui/dom.js';
import { t } from '../../shell/ui/language.js';

const RECEIPT_WIDTH = 320;
const SVG = 'http://www.w3.org/2000/svg';

/** Points of a 32-tooth edge, 320 × 14: teeth up for the top edge, down for the bottom. */
export function sawToothPoints(up) {
  const pts = [up ? '0,14' : '0,0'];
  for (let g = 0; g < 32; g++) {
    pts.push(up ? `${10 * g + 5},0` : `${10 * g + 5},14`, up ? `${10 * g + 10},14` : `${10 * g + 10},0`);
  }
  return pts.join(' ');
}

function edge(up) {
  const svg = document.createElementNS(SVG, 'svg');
  svg.setAttribute('width', String(RECEIPT_WIDTH));
  svg.setAttribute('height', '14');
  svg.setAttribute('viewBox', `0 0 ${RECEIPT_WIDTH} 14`);
  svg.setAttribute('aria-hidden', 'true');
  svg.style.display = 'block';
  const poly = document.createElementNS(SVG, 'polygon');
  poly.setAttribute('points', sawToothPoints(up));
  poly.setAttribute('fill', '#000');
  svg.appendChild(poly);
  return svg;
}

function box(text, style, children) {
  const node = el('div', { text, children });
  node.style.cssText = style;
  return node;
}
const rule = (style, gap) => box(null, `border-top:${style};margin:${gap}px 0`);
const cols = (a, b, c, style) => box(null, `display:flex;${style}`, [
  box(a, 'flex:2;text-align:left;overflow-wrap:anywhere'),
  box(b, 'flex:0.5;text-align:right'),
  box(c, 'flex:1;text-align:right'),
]);
const pair = (left, right, style) => box(null, `display:flex;justify-content:space-between;${style}`, [box(left, ''), box(right, '')]);

/** The receipt block for a model from receiptModel(). */
export function receiptNode(m) {
  const contact = [
    m.business.address,
    m.business.phone && t('rcpt_tel', 'Tel: {phone}', { phone: m.business.phone }),
    m.business.email && t('rcpt_email', 'Email: {email}', { email: m.business.email }),
  ].filter(Boolean);
  const header = box(null, 'text-align:center;margin-bottom:8px', [
    box(m.business.name.toUpperCase(), 'font-size:17px;font-weight:bold;letter-spacing:1px'),
    box(m.branch.toUpperCase(), 'font-size:14px;font-weight:bold;margin-top:2px'),
    contact.length ? box(null, 'font-size:11px;line-height:1.4;margin-top:6px', contact.map((c) => box(c, ''))) : null,
    m.business.taxId ? box(t('rcpt_tax_id', 'Tax ID: {id}', { id: m.business.taxId }), 'font-size:11px;font-weight:bold;margin-top:4px') : null,
  ]);
  const details = box(null, 'font-size:12px;line-height:1.7', [
    box(t('rcpt_date', 'Date: {date}', { date: m.date }), ''),
    box(t('rcpt_time', 'Time: {time}', { time: m.time }), ''),
    box(t('rcpt_customer', 'Customer: {name}', { name: m.customer }), ''),
    m.customerAddress ? box(t('rcpt_address', 'Address: {address}', { address: m.customerAddress }), 'font-size:10px;color:#444') : null,
  ]);
  const lines = m.lines.flatMap((l) => [
    box(l.name, 'font-size:12px;font-weight:bold;margin-bottom:2px;overflow-wrap:anywhere'),
    cols('', l.qty, l.price, 'font-size:12px;margin-bottom:6px'),
  ]);
  const content = box(null, 'padding:16px 20px 8px', [
    header,
    rule('2px solid #000', 10),
    box(t('rcpt_heading', 'SALES RECEIPT'), 'text-align:center;font-size:15px;font-weight:bold;margin:8px 0'),
    rule('1px solid #000', 8),
    details,
    rule('1px solid #000', 8),
    cols(t('rcpt_col_item', 'ITEM/DESCRIPTION'), t('rcpt_col_qty', 'QTY'), t('rcpt_col_price', 'PRICE'), 'font-size:12px;font-weight:bold;margin-bottom:4px'),
    ...lines,
    box(null, 'height:12px'),
    rule('1px solid #000', 8),
    pair(t('rcpt_subtotal', 'Subtotal:'), m.total, 'font-size:12px;margin-bottom:4px'),
    pair(t('rcpt_total', 'TOTAL:'), m.total, 'font-size:16px;font-weight:bold;margin-bottom:8px'),
    box(t('rcpt_payment', 'Payment: {payment}', { payment: m.payment }), 'font-size:12px;margin-bottom:4px'),
    rule('1px solid #000', 10),
    box(null, 'text-align:center;font-size:12px;line-height:1.6;margin-bottom:8px', [
      box(t('rcpt_thanks', 'Thank you for your business!'), 'font-weight:bold'), box(t('rcpt_come_again', 'Visit us again'), ''),
    ]),
    rule('1px dashed #000', 8),
    box(t('rcpt_trans_id', 'Trans ID: {id}', { id: m.transactionId }), 'text-align:center;font-size:10px;color:#444;margin-bottom:8px'),
  ]);
  const receipt = box(null, `width:${RECEIPT_WIDTH}px;box-sizing:border-box;font-family:'Courier New',Courier,monospace;color:#000;background:#fff`, [
    edge(true), content, edge(false),
  ]);
  receipt.setAttribute('data-receipt', m.transactionId);
  return receipt;
}
