// A small kit for the guide pictures: plain, unbranded program screens drawn in the interface's
// own colours, each scaled to the width of the panel.
import type { ReactNode } from 'react';

export const ink = '#33404d';
export const faint = '#8a96a3';
export const line = '#c4cad3';
export const paper = '#ffffff';
export const shade = '#f0f2f5';
export const pick = '#d6e6f2';
export const accent = '#1f6da0';
export const good = '#168a4b';
export const bad = '#c0392b';
const font = 'Montserrat, system-ui, sans-serif';

export const W = 560;

// A program window: title bar with the window controls and a white work area.
export function Screen(props: { title: string; label: string; height: number; children?: ReactNode }) {
  return (
    <svg
      className="guide-picture"
      viewBox={`0 0 ${W} ${props.height}`}
      width="100%"
      role="img"
      aria-label={props.label}
      xmlns="http://www.w3.org/2000/svg"
      fontFamily={font}
    >
      <rect x="0.5" y="0.5" width={W - 1} height={props.height - 1} rx="6" fill={paper} stroke={line} />
      <path d={`M0.5 28V6.5a6 6 0 0 1 6-6h${W - 13}a6 6 0 0 1 6 6V28z`} fill={shade} stroke={line} />
      <circle cx="14" cy="14" r="4.5" fill="#d5dae0" />
      <circle cx="28" cy="14" r="4.5" fill="#d5dae0" />
      <circle cx="42" cy="14" r="4.5" fill="#d5dae0" />
      <Text x={W / 2} y={18} anchor="middle" size={11} colour={faint}>
        {props.title}
      </Text>
      {props.children}
    </svg>
  );
}

export function Text(props: {
  x: number;
  y: number;
  children: ReactNode;
  size?: number;
  colour?: string;
  bold?: boolean;
  anchor?: 'start' | 'middle' | 'end';
}) {
  return (
    <text
      x={props.x}
      y={props.y}
      fontSize={props.size ?? 11}
      fill={props.colour ?? ink}
      fontWeight={props.bold ? 600 : 400}
      textAnchor={props.anchor ?? 'start'}
    >
      {props.children}
    </text>
  );
}

// A row of a list or table; a highlighted row is shaded as a selection.
export function Row(props: {
  x: number;
  y: number;
  w: number;
  cells: readonly string[];
  widths: readonly number[];
  picked?: boolean;
  header?: boolean;
  h?: number;
}) {
  const h = props.h ?? 22;
  let cx = props.x + 8;
  return (
    <g>
      <rect
        x={props.x}
        y={props.y}
        width={props.w}
        height={h}
        fill={props.header ? shade : props.picked ? pick : paper}
        stroke={props.picked ? accent : 'none'}
        strokeWidth={props.picked ? 0.8 : 0}
      />
      {!props.picked && <line x1={props.x} x2={props.x + props.w} y1={props.y + h} y2={props.y + h} stroke="#e3e6ea" />}
      {props.cells.map((cell, i) => {
        const at = cx;
        cx += props.widths[i] ?? 80;
        return (
          <Text key={i} x={at} y={props.y + h / 2 + 4} size={10} bold={props.header} colour={props.header ? faint : ink}>
            {cell}
          </Text>
        );
      })}
    </g>
  );
}

// A pop-up menu; the active item is drawn in the accent colour.
export function Menu(props: { x: number; y: number; w: number; items: readonly string[]; active: string }) {
  const h = 22;
  return (
    <g>
      <rect x={props.x + 3} y={props.y + 3} width={props.w} height={props.items.length * h + 8} rx="4" fill="#000" opacity="0.08" />
      <rect x={props.x} y={props.y} width={props.w} height={props.items.length * h + 8} rx="4" fill={paper} stroke={line} />
      {props.items.map((item, i) =>
        item === '-' ? (
          <line key={i} x1={props.x + 6} x2={props.x + props.w - 6} y1={props.y + 4 + i * h + h / 2} y2={props.y + 4 + i * h + h / 2} stroke="#e3e6ea" />
        ) : (
          <g key={i}>
            {item === props.active && <rect x={props.x + 3} y={props.y + 4 + i * h} width={props.w - 6} height={h} rx="3" fill={accent} />}
            <Text x={props.x + 12} y={props.y + 4 + i * h + 15} size={10.5} colour={item === props.active ? paper : ink}>
              {item}
            </Text>
          </g>
        ),
      )}
    </g>
  );
}

export function Button(props: { x: number; y: number; w: number; label: string; primary?: boolean; h?: number }) {
  const h = props.h ?? 24;
  return (
    <g>
      <rect
        x={props.x}
        y={props.y}
        width={props.w}
        height={h}
        rx="4"
        fill={props.primary ? accent : paper}
        stroke={props.primary ? accent : line}
      />
      <Text x={props.x + props.w / 2} y={props.y + h / 2 + 4} anchor="middle" size={10.5} bold colour={props.primary ? paper : ink}>
        {props.label}
      </Text>
    </g>
  );
}

export function Checkbox(props: { x: number; y: number; label: string; checked: boolean }) {
  return (
    <g>
      <rect x={props.x} y={props.y} width="12" height="12" rx="2" fill={props.checked ? accent : paper} stroke={props.checked ? accent : faint} />
      {props.checked && <path d={`M${props.x + 2.5} ${props.y + 6.5}l2.5 2.5 4.5-5.5`} stroke={paper} strokeWidth="1.6" fill="none" />}
      <Text x={props.x + 18} y={props.y + 10} size={10.5}>
        {props.label}
      </Text>
    </g>
  );
}

// A labelled input or drop-down field.
export function Field(props: { x: number; y: number; w: number; label: string; value: string; dropdown?: boolean; picked?: boolean }) {
  return (
    <g>
      <Text x={props.x} y={props.y} size={10} colour={faint}>
        {props.label}
      </Text>
      <rect
        x={props.x}
        y={props.y + 5}
        width={props.w}
        height="22"
        rx="3"
        fill={props.picked ? pick : paper}
        stroke={props.picked ? accent : line}
      />
      <Text x={props.x + 7} y={props.y + 20} size={10.5}>
        {props.value}
      </Text>
      {props.dropdown && <path d={`M${props.x + props.w - 14} ${props.y + 14}l4 4 4-4`} stroke={faint} fill="none" strokeWidth="1.4" />}
    </g>
  );
}

export function Tabs(props: { x: number; y: number; tabs: readonly string[]; active: string; w?: number }) {
  const w = props.w ?? 90;
  return (
    <g>
      {props.tabs.map((tab, i) => (
        <g key={tab}>
          <rect
            x={props.x + i * (w + 4)}
            y={props.y}
            width={w}
            height="24"
            rx="3"
            fill={tab === props.active ? paper : shade}
            stroke={tab === props.active ? accent : line}
          />
          <Text x={props.x + i * (w + 4) + w / 2} y={props.y + 16} anchor="middle" size={10} bold={tab === props.active} colour={tab === props.active ? accent : faint}>
            {tab}
          </Text>
        </g>
      ))}
    </g>
  );
}

// A dialog box laid over the window, with its own title.
export function Dialog(props: { x: number; y: number; w: number; h: number; title: string; children?: ReactNode }) {
  return (
    <g>
      <rect x={props.x + 4} y={props.y + 4} width={props.w} height={props.h} rx="6" fill="#000" opacity="0.1" />
      <rect x={props.x} y={props.y} width={props.w} height={props.h} rx="6" fill={paper} stroke={faint} />
      <line x1={props.x} x2={props.x + props.w} y1={props.y + 26} y2={props.y + 26} stroke={line} />
      <Text x={props.x + 12} y={props.y + 17} size={11} bold>
        {props.title}
      </Text>
      {props.children}
    </g>
  );
}

// The mouse pointer, where the user clicks.
export function Pointer(props: { x: number; y: number }) {
  return (
    <path
      d={`M${props.x} ${props.y}v17l4.5-4.2 3 6.8 2.6-1.2-3-6.6h6.2z`}
      fill={paper}
      stroke={ink}
      strokeWidth="1.1"
      strokeLinejoin="round"
    />
  );
}

// A numbered ring that draws the eye to one spot.
export function Mark(props: { x: number; y: number; n: number }) {
  return (
    <g>
      <circle cx={props.x} cy={props.y} r="9" fill={good} />
      <Text x={props.x} y={props.y + 3.8} anchor="middle" size={10.5} bold colour={paper}>
        {props.n}
      </Text>
    </g>
  );
}

// A small rounded label such as a code badge.
export function Badge(props: { x: number; y: number; label: string; colour: string; w?: number }) {
  const w = props.w ?? props.label.length * 6.2 + 14;
  return (
    <g>
      <rect x={props.x} y={props.y} width={w} height="17" rx="8.5" fill={props.colour} />
      <Text x={props.x + w / 2} y={props.y + 12} anchor="middle" size={9.5} bold colour={paper}>
        {props.label}
      </Text>
    </g>
  );
}

// A left-hand navigation column of a program.
export function SideBar(props: { y: number; h: number; items: readonly string[]; active: string }) {
  return (
    <g>
      <rect x="1" y={props.y} width="110" height={props.h} fill={shade} />
      {props.items.map((item, i) => (
        <g key={item}>
          {item === props.active && <rect x="6" y={props.y + 10 + i * 26} width="100" height="22" rx="3" fill={pick} />}
          <Text x={16} y={props.y + 25 + i * 26} size={10.5} bold={item === props.active} colour={item === props.active ? accent : ink}>
            {item}
          </Text>
        </g>
      ))}
    </g>
  );
}
